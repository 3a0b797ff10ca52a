"""The layer check: the real tree passes, and each arrow planted against the rules into a small
synthetic tree is reported with its file, line and layers, while the allowed arrows are not."""
import os
import subprocess
import sys

import pytest

REPO = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
SCRIPT = os.path.join(REPO, "scripts", "check_layers.py")

# One target per layer, linked along the allowed arrows, with one allowed include each.
BASE = {
    "CMakeLists.txt": "add_subdirectory(platform/sys)\n",
    "platform/sys/CMakeLists.txt": "add_library(zuzi_sys STATIC clock.cpp)\n"
                                   "target_link_libraries(zuzi_sys PUBLIC Threads::Threads)\n",
    "platform/sys/clock.h": "#pragma once\n#include <chrono>\n",
    "platform/sys/clock.cpp": '#include "clock.h"\n',
    "platform/sys/utf8.h": "#pragma once\n",
    "platform/vst3/CMakeLists.txt": "add_library(zuzi_vst3 STATIC uid_check.cpp)\n",
    "platform/vst3/funknown.h": '#pragma once\n#include "types.h"\n',
    "platform/vst3/types.h": "#pragma once\n",
    "platform/net/CMakeLists.txt": "add_library(zuzi_net STATIC socket.cpp)\n"
                                   "target_link_libraries(zuzi_net PRIVATE zuzi_sys)\n"
                                   "if(WIN32)\n  target_link_libraries(zuzi_net PUBLIC ws2_32)\nendif()\n",
    "platform/net/socket.h": "#pragma once\n",
    "platform/net/socket.cpp": '#include "socket.h"\n#include "platform/sys/utf8.h"\n',
    "platform/framework/CMakeLists.txt": "add_library(zuzi_framework STATIC view.cpp)\n"
                                         "target_link_libraries(zuzi_framework PUBLIC zuzi_sys zuzi_vst3)\n",
    "platform/framework/editor.h": '#pragma once\n#include "platform/vst3/funknown.h"\n',
    "platform/framework/view.cpp": '#include "editor.h"\n#include "platform/sys/clock.h"\n',
    "platform/gui/CMakeLists.txt": "add_library(zuzi_imgui STATIC ${imgui}/imgui.cpp)\n"
                                   "add_library(zuzi_gui STATIC toolkit.cpp)\n"
                                   "target_link_libraries(zuzi_gui PUBLIC zuzi_imgui zuzi_framework)\n",
    "platform/gui/shell.h": '#pragma once\n#include "platform/framework/editor.h"\n',
    "platform/gui/toolkit.h": "#pragma once\n",
    "platform/gui/toolkit.cpp": '#include "toolkit.h"\n#include "imgui.h"\n',
    "src/session/CMakeLists.txt": "add_library(zuzi_session INTERFACE)\n",
    "src/session/session_state.h": "#pragma once\n#include <atomic>\n",
    "src/session/frame_ring.h": '#pragma once\n#include "session_state.h"\n',
    "src/lib/CMakeLists.txt": "add_library(zuzi_plugin STATIC zuzi_plugin.cpp)\n"
                              "target_link_libraries(zuzi_plugin PUBLIC\n"
                              "  zuzi_session zuzi_bridge zuzi_editor zuzi_framework)\n",
    "src/lib/audio_config.h": '#pragma once\n#include "platform/framework/editor.h"\n',
    "src/lib/zuzi_plugin.h": '#pragma once\n#include "audio_config.h"\n#include "src/session/session_state.h"\n',
    "src/lib/zuzi_plugin.cpp": '#include "zuzi_plugin.h"\n#include "src/bridge/run_bridge.h"\n'
                               '#include "src/editor/editor.h"\n',
    "src/bridge/CMakeLists.txt": "add_library(zuzi_bridge STATIC run_bridge.cpp)\n"
                                 "target_link_libraries(zuzi_bridge PUBLIC zuzi_net zuzi_session zuzi_sys)\n",
    "src/bridge/run_bridge.h": '#pragma once\n#include "src/session/frame_ring.h"\n',
    "src/bridge/run_bridge.cpp": '#include "run_bridge.h"\n#include "platform/net/socket.h"\n',
    "src/editor/CMakeLists.txt": "add_library(zuzi_editor STATIC editor.cpp)\n"
                                 "target_link_libraries(zuzi_editor PUBLIC zuzi_session zuzi_gui)\n",
    "src/editor/editor.h": '#pragma once\n#include "src/session/session_state.h"\n#include "platform/gui/toolkit.h"\n',
    "tests/CMakeLists.txt": "add_executable(plugin_tests plugin_test.cpp)\n"
                            "target_link_libraries(plugin_tests PRIVATE zuzi_plugin zuzi_gui)\n",
}


def make_tree(root, extra=None):
    files = dict(BASE)
    for path, text in (extra or {}).items():
        files[path] = files.get(path, "") + text
    for path, text in files.items():
        full = root / path
        full.parent.mkdir(parents=True, exist_ok=True)
        full.write_text(text)


def run(root):
    out = subprocess.run([sys.executable, SCRIPT, str(root)], capture_output=True, text=True, encoding="utf-8")
    assert out.stderr == ""
    return out.returncode, out.stdout.splitlines()


def line_of(root, path, needle):
    lines = (root / path).read_text().splitlines()
    return next(i for i, text in enumerate(lines, 1) if needle in text)


def test_real_tree_follows_the_rules():
    code, lines = run(REPO)
    assert (code, len(lines)) == (0, 1), "\n".join(lines)
    assert lines[0].startswith("check_layers: ") and lines[0].endswith("follow the rules")


# The counts show that every include and link edge of ours was judged, not skipped: the base
# tree has 21 includes of ours (imgui.h, <atomic> and <chrono> are not) and 14 links between
# our targets.
def test_synthetic_base_tree_follows_the_rules(tmp_path):
    make_tree(tmp_path)
    assert run(tmp_path) == (0, ["check_layers: 21 includes and 14 link edges across 9 layers follow the rules"])


# (file the arrow is planted in, text appended to it, the text on the reported line, the report)
FORBIDDEN = [
    ("platform/sys/clock.cpp", '#include "src/session/session_state.h"\n', "session_state",
     'platform/sys → src/session: #include "src/session/session_state.h"'),
    ("platform/net/socket.cpp", '#include "tests/support/fake.h"\n', "fake",
     'platform/net → tests: #include "tests/support/fake.h"'),
    ("platform/gui/shell.h", '#include "src/editor/editor.h"\n', "src/editor",
     'platform/gui → src/editor: #include "src/editor/editor.h"'),
    ("platform/framework/view.cpp", '#include "platform/gui/shell.h"\n', "shell",
     'platform/framework → platform/gui: #include "platform/gui/shell.h"'),
    ("platform/framework/view.cpp", "#include <platform/gui/toolkit.h>\n", "toolkit",
     "platform/framework → platform/gui: #include <platform/gui/toolkit.h>"),
    ("platform/net/socket.cpp", '#include "platform/framework/editor.h"\n', "editor",
     'platform/net → platform/framework: #include "platform/framework/editor.h"'),
    ("platform/sys/clock.cpp", '#include "platform/net/socket.h"\n', "socket",
     'platform/sys → platform/net: #include "platform/net/socket.h"'),
    ("platform/vst3/types.h", '#include "platform/sys/clock.h"\n', "clock",
     'platform/vst3 → platform/sys: #include "platform/sys/clock.h"'),
    ("src/bridge/run_bridge.cpp", '#include "src/lib/zuzi_plugin.h"\n', "zuzi_plugin",
     'src/bridge → src/lib: #include "src/lib/zuzi_plugin.h"'),
    ("src/bridge/run_bridge.cpp", '#include "../lib/zuzi_plugin.h"\n', "zuzi_plugin",
     'src/bridge → src/lib: #include "../lib/zuzi_plugin.h"'),
    ("src/editor/editor.h", '#include "src/bridge/run_bridge.h"\n', "run_bridge",
     'src/editor → src/bridge: #include "src/bridge/run_bridge.h"'),
    # The session record sits below everything that shares it: no way back up, and nothing of
    # the plug-in object (not even its audio format) for the bridge or the editor.
    ("src/session/frame_ring.h", '#include "src/lib/zuzi_plugin.h"\n', "zuzi_plugin",
     'src/session → src/lib: #include "src/lib/zuzi_plugin.h"'),
    ("src/session/session_state.h", '#include "src/bridge/run_bridge.h"\n', "run_bridge",
     'src/session → src/bridge: #include "src/bridge/run_bridge.h"'),
    ("src/session/session_state.h", '#include "platform/sys/clock.h"\n', "clock",
     'src/session → platform/sys: #include "platform/sys/clock.h"'),
    ("src/bridge/run_bridge.cpp", '#include "src/lib/audio_config.h"\n', "audio_config",
     'src/bridge → src/lib: #include "src/lib/audio_config.h"'),
    ("src/editor/editor.h", '#include "src/lib/zuzi_plugin.h"\n', "zuzi_plugin",
     'src/editor → src/lib: #include "src/lib/zuzi_plugin.h"'),
    ("src/lib/zuzi_plugin.cpp", '#include "tools/test_host/host.h"\n', "test_host",
     'src/lib → tools: #include "tools/test_host/host.h"'),
    ("platform/audio/mixer.h", '#pragma once\n#include "platform/sys/clock.h"\n', "clock",
     'platform/audio has no rule in check_layers.py: #include "platform/sys/clock.h"'),
    # Link edges: the owner of the linking target decides, wherever the call is written.
    ("platform/gui/CMakeLists.txt", "target_link_libraries(zuzi_framework PUBLIC zuzi_gui)\n", "zuzi_framework PUBLIC",
     "platform/framework → platform/gui: zuzi_framework links zuzi_gui"),
    ("platform/net/CMakeLists.txt", "target_link_libraries(zuzi_net\n  PUBLIC\n    zuzi_framework)\n",
     "    zuzi_framework", "platform/net → platform/framework: zuzi_net links zuzi_framework"),
    ("platform/net/CMakeLists.txt", "target_link_libraries(zuzi_net PRIVATE $<$<BOOL:${WIN32}>:zuzi_gui>)\n",
     "BOOL", "platform/net → platform/gui: zuzi_net links zuzi_gui"),
    ("platform/sys/CMakeLists.txt", "target_link_libraries(zuzi_sys PRIVATE zuzi_net)\n", "zuzi_net",
     "platform/sys → platform/net: zuzi_sys links zuzi_net"),
    ("src/bridge/CMakeLists.txt", "target_link_libraries(zuzi_bridge PRIVATE zuzi_plugin)\n", "zuzi_plugin",
     "src/bridge → src/lib: zuzi_bridge links zuzi_plugin"),
    ("src/session/CMakeLists.txt", "target_link_libraries(zuzi_session INTERFACE zuzi_editor)\n", "zuzi_editor",
     "src/session → src/editor: zuzi_session links zuzi_editor"),
    ("platform/net/CMakeLists.txt", "target_link_libraries(zuzi_net PRIVATE zuzi_socket)\n", "zuzi_socket",
     "zuzi_net links zuzi_socket, which no CMake file defines"),
]


@pytest.mark.parametrize("path,text,needle,report", FORBIDDEN, ids=[f[3] for f in FORBIDDEN])
def test_planted_forbidden_arrow_is_reported(tmp_path, path, text, needle, report):
    make_tree(tmp_path, {path: text})
    assert run(tmp_path) == (1, [f"{path}:{line_of(tmp_path, path, needle)}: {report}"])


ALLOWED = [
    ("platform/gui/shell.h", '#include "platform/vst3/types.h"\n#include "platform/sys/clock.h"\n'),
    ("platform/gui/win32/shell.cpp", '#include "../shell.h"\n#include "platform/gui/toolkit.h"\n'),
    ("platform/gui/toolkit.cpp", '#include "backends/imgui_impl_win32.h"\n#include <windows.h>\n'),
    ("platform/framework/editor.h", '#include "platform/sys/utf8.h"\n'),
    ("src/bridge/run_bridge.cpp", '#include "src/session/frame_ring.h"\n#include "src/session/session_state.h"\n'),
    ("src/lib/zuzi_plugin.cpp", '#include "src/session/frame_ring.h"\n'),
    ("src/editor/editor.h", '#include "platform/framework/editor.h"\n#include "platform/sys/clock.h"\n'),
    ("src/lib/zuzi_plugin.h", '#include "platform/gui/shell.h"\n#include "platform/net/socket.h"\n'),
    ("src/editor/CMakeLists.txt", "target_link_libraries(zuzi_editor PRIVATE zuzi_sys zuzi_framework)\n"),
    ("platform/gui/CMakeLists.txt", "# target_link_libraries(zuzi_framework PUBLIC zuzi_gui)\n"
                                    "target_link_libraries(zuzi_gui PUBLIC zuzi_vst3 $<$<BOOL:${WIN32}>:opengl32>)\n"),
    ("tests/CMakeLists.txt", "target_link_libraries(plugin_tests PRIVATE zuzi_net GTest::gtest)\n"),
    ("tests/support/fake.h", '#include "src/lib/zuzi_plugin.h"\n#include "platform/gui/shell.h"\n'),
]


@pytest.mark.parametrize("path,text", ALLOWED, ids=[a[0] for a in ALLOWED])
def test_allowed_arrow_passes(tmp_path, path, text):
    make_tree(tmp_path, {path: text})
    code, lines = run(tmp_path)
    assert code == 0, "\n".join(lines)


def test_every_forbidden_arrow_is_reported_in_one_run(tmp_path):
    planted = {}
    for path, text, _, _ in FORBIDDEN:
        planted[path] = planted.get(path, "") + text
    make_tree(tmp_path, planted)
    code, lines = run(tmp_path)
    assert code == 1
    assert sorted(line.split(": ", 1)[1] for line in lines) == sorted(f[3] for f in FORBIDDEN)
