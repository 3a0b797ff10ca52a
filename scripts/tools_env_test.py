"""scripts/tools.sh reads scripts/tools.env for every script and test: sourced, it exports the
tools; run, it prints them for Python and JS. Both ways must give the same values, the same
environment overrides and (in Python and JS) the same PATH lookup."""
import json
import os
import re
import shutil
import stat
import subprocess

import pytest

import tools_env

HERE = os.path.dirname(os.path.abspath(__file__))
NODE = tools_env.tool("ZUZI_NODE")


def clean_env(**overrides):
    env = {k: v for k, v in os.environ.items() if not k.startswith("ZUZI_")}
    env.update(overrides)
    return env


def read_bash(folder, env):
    out = subprocess.run(["bash", "-c", f'set -eu; . "{folder}/tools.sh"; env -0'], env=env, check=True,
                         capture_output=True, text=True).stdout
    return dict(item.split("=", 1) for item in out.split("\0") if item.startswith("ZUZI_"))


def read_js(folder, env):
    script = f"import {{ settings }} from '{folder}/tools_env.js'; console.log(JSON.stringify(settings()));"
    return json.loads(subprocess.run([NODE, "--input-type=module", "-e", script], env=env, check=True,
                                     capture_output=True, text=True).stdout)


def test_every_line_is_a_key_and_a_value():
    with open(tools_env.ENV_FILE, encoding="utf-8") as f:
        lines = [line for line in f.read().splitlines() if line and not line.startswith("#")]
    bad = [line for line in lines if not re.fullmatch(r"ZUZI_[A-Z0-9_]+=\S.*", line)]
    assert lines and not bad


# A copy of the readers beside a tools.env of the case's own (None: the real one).
ODD_FILE = "# a comment\n\nZUZI_A=--x=1 --y=a=b\nZUZI_B=/path with spaces/prog\nZUZI_C=last line, no newline"


@pytest.mark.parametrize("content, overrides", [
    (None, {}),
    (None, {"ZUZI_WINE": "/opt/wine/bin/wine64", "ZUZI_CHROMIUM_FLAGS": "--one --two=a=b"}),
    (None, {"ZUZI_XVFB": ""}),  # set but empty: the file's value, as if unset
    (ODD_FILE, {}),
    (ODD_FILE, {"ZUZI_B": "prog"}),
], ids=["file only", "overridden", "empty override", "odd lines", "odd lines overridden"])
def test_bash_python_and_js_agree(tmp_path, content, overrides):
    for name in ("tools.sh", "tools_env.js"):
        shutil.copy(os.path.join(HERE, name), tmp_path)
    if content is None:
        shutil.copy(tools_env.ENV_FILE, tmp_path)
    else:
        (tmp_path / "tools.env").write_text(content)
    env = clean_env(**overrides)
    python = tools_env.settings(str(tmp_path / "tools.env"), environ=env)
    assert read_bash(tmp_path, env) == python
    assert read_js(tmp_path, env) == python
    file_only = tools_env.settings(str(tmp_path / "tools.env"), environ={})
    for key, value in overrides.items():
        assert python[key] == (value or file_only[key])
    if content == ODD_FILE:
        assert python == {"ZUZI_A": "--x=1 --y=a=b", "ZUZI_B": overrides.get("ZUZI_B", "/path with spaces/prog"),
                          "ZUZI_C": "last line, no newline"}


@pytest.fixture
def bin_dir(tmp_path):
    program = tmp_path / "zuzi-fake-browser"
    program.write_text("#!/bin/sh\n")
    program.chmod(program.stat().st_mode | stat.S_IXUSR)
    (tmp_path / "zuzi-not-runnable").write_text("")
    return tmp_path


@pytest.mark.parametrize("value, found", [
    ("zuzi-fake-browser", "{bin}/zuzi-fake-browser"),
    ("/an/absolute/path", "/an/absolute/path"),
    ("zuzi-not-runnable", None),
    ("zuzi-nowhere", None),
])
def test_a_bare_name_is_looked_up_on_path(monkeypatch, bin_dir, value, found):
    env = clean_env(ZUZI_CHROMIUM=value, PATH=f"{bin_dir}:/usr/bin:/bin")
    monkeypatch.setenv("ZUZI_CHROMIUM", value)
    monkeypatch.setenv("PATH", env["PATH"])
    js = subprocess.run([NODE, "--input-type=module", "-e",
                         f"import {{ tool }} from '{HERE}/tools_env.js'; console.log(tool('ZUZI_CHROMIUM'));"],
                        env=env, capture_output=True, text=True)
    if found is None:
        with pytest.raises(FileNotFoundError, match="ZUZI_CHROMIUM"):
            tools_env.tool("ZUZI_CHROMIUM")
        assert js.returncode != 0 and "ZUZI_CHROMIUM" in js.stderr
    else:
        want = found.format(bin=bin_dir)
        assert tools_env.tool("ZUZI_CHROMIUM") == want
        assert js.stdout.strip() == want


@pytest.mark.parametrize("uid, sandbox", [(0, False), (65534, True)], ids=["root", "nobody"])
def test_chromium_gets_no_sandbox_only_as_root(uid, sandbox):
    if os.geteuid() != 0 and uid != os.geteuid():
        pytest.skip("only root can run the reader as another user")
    script = (f"import {{ chromium_options }} from '{HERE}/tools_env.js'; "
              "console.log(JSON.stringify(chromium_options(['--extra'])));")
    cmd = [NODE, "--input-type=module", "-e", script]
    if uid != os.geteuid():
        cmd = ["setpriv", f"--reuid={uid}", f"--regid={uid}", "--clear-groups"] + cmd
    options = json.loads(subprocess.run(cmd, env=clean_env(), check=True, capture_output=True, text=True).stdout)
    assert options["chromiumSandbox"] is sandbox
    assert options["headless"] is True
    assert options["args"] == tools_env.flags("ZUZI_CHROMIUM_FLAGS") + ["--extra"]
    assert {"--disable-background-networking", "--disable-component-update", "--no-first-run"} <= set(options["args"])
    assert "--no-sandbox" not in options["args"]
