"""A pytest plugin (scripts/pytest.sh loads it) that fails every run in which no test passed:
nothing collected (pytest's exit status 5) or every test skipped or deselected would otherwise
leave a green line or an ignorable status behind."""
import pytest


def pytest_sessionfinish(session, exitstatus):
    reporter = session.config.pluginmanager.get_plugin("terminalreporter")
    passed = len(reporter.stats.get("passed", [])) if reporter else 0
    if exitstatus == pytest.ExitCode.NO_TESTS_COLLECTED:
        message = "no test was collected: this run fails"
    elif exitstatus == pytest.ExitCode.OK and passed == 0:
        message = "no test passed (all skipped or deselected): this run fails"
        session.exitstatus = pytest.ExitCode.NO_TESTS_COLLECTED
    else:
        return
    if reporter:
        reporter.write("\n")
        reporter.write_line(f"pytest_guard: {message}", red=True, bold=True)
