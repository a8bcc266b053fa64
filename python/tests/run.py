"""Runs the binding's tests with pytest, for ctest: exit 77 (skipped) when
pytest is missing, and a failure when no test was collected."""

import os
import sys

try:
    import pytest
except ImportError:
    print("pytest is not installed for %s: skipped" % sys.executable)
    sys.exit(77)

NO_TESTS_COLLECTED = 5

status = pytest.main(["-q", "-p", "no:cacheprovider", os.path.dirname(os.path.abspath(__file__))]
                     + sys.argv[1:])
if status == NO_TESTS_COLLECTED:
    print("no test was collected")
    sys.exit(1)
sys.exit(int(status))
