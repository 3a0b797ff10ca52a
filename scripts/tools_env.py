"""The tool paths and browser flags of scripts/tools.env for Python: the file's KEY=VALUE lines,
each overridden by the environment variable of the same name."""
import os
import shutil

ENV_FILE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "tools.env")


def settings(path=ENV_FILE, environ=None):
    """Every key of the file with its value, the environment's where it sets one."""
    environ = os.environ if environ is None else environ
    values = {}
    with open(path, encoding="utf-8") as f:
        for line in f.read().splitlines():
            if not line or line.startswith("#"):
                continue
            key, _, value = line.partition("=")
            values[key] = environ.get(key) or value
    return values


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
