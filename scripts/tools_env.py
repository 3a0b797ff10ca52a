"""The tool paths and browser flags of scripts/tools.env for Python, as scripts/tools.sh (the
file's one reader) gives them: the file's values, each overridden by a non-empty environment
variable of the same name."""
import os
import shutil
import subprocess

HERE = os.path.dirname(os.path.abspath(__file__))
ENV_FILE = os.path.join(HERE, "tools.env")
READER = os.path.join(HERE, "tools.sh")


def settings(path=ENV_FILE, environ=None):
    """Every key of the file with its value, the environment's where it sets one."""
    environ = os.environ if environ is None else environ
    out = subprocess.run(["bash", READER, path], env=dict(environ), check=True, capture_output=True).stdout
    records = out.decode("utf-8").split("\0")[:-1]
    return dict(record.split("=", 1) for record in records)


def tool(key):
    """The program a key names, as a path; a bare name is looked up on PATH."""
    value = settings()[key]
    if "/" in value:
        return value
    found = shutil.which(value)
    if not found:
        raise FileNotFoundError(f"{key}={value}: not found on PATH (set {key} to its path)")
    return found


def flags(key):
    """A key's value as a list of arguments, split at spaces."""
    return settings()[key].split()
