"""Objects dropped without close(): their finalizers run wherever the
garbage collector happens to run, even inside the package's own
bookkeeping, and must neither hang there nor keep the driver link open."""

from __future__ import annotations

import os
import subprocess
import sys
import textwrap

import pytest

from conftest import PACKAGE_ROOT

# A hang fails the test rather than the suite.
TIMEOUT_SECONDS = 30


def run_python(script: str) -> subprocess.CompletedProcess:
    environment = dict(os.environ, PYTHONPATH=str(PACKAGE_ROOT))
    environment.pop("KORLIX_PLATFORM", None)
    try:
        return subprocess.run([sys.executable, "-c", textwrap.dedent(script)], capture_output=True, text=True,
                              env=environment, timeout=TIMEOUT_SECONDS)
    except subprocess.TimeoutExpired as expired:
        raise AssertionError(f"the program hung ({TIMEOUT_SECONDS} s): {expired.stderr!r}") from None


# The shared link's lock, wrapped so that, once armed, the collector runs at
# the first allocation after the lock is next taken, as it may in any
# program. gc.disable() keeps it from running anywhere else, so that what
# was dropped is still in the youngest generation then.
COLLECT_UNDER_THE_SHARED_LOCK = """
    import gc
    import korlix
    from korlix import _parallel

    class CollectingLock:
        def __init__(self, lock):
            self.lock = lock
            self.armed = False

        def acquire(self, blocking=True, timeout=-1):
            taken = self.lock.acquire(blocking, timeout)
            if taken and self.armed:
                self.armed = False
                gc.set_threshold(1)
                gc.enable()
            return taken

        def release(self):
            self.lock.release()

        def locked(self):
            return self.lock.locked()

        __enter__ = acquire

        def __exit__(self, *exc_info):
            self.release()

    held_during_collections = []

    def disarm(phase, info):
        if phase == "start":
            held_during_collections.append(_parallel._shared_lock.locked())
        else:
            gc.disable()

    gc.disable()
    gc.callbacks.append(disarm)
    _parallel._shared_lock = CollectingLock(_parallel._shared_lock)
"""

# Ways a port is left to the collector.
DROPPED = {
    "a port in a reference cycle": """
        port = korlix.ParallelPort(1)
        port.itself = port
    """,
    "an object whose finalizer closes its port": """
        class Experiment:
            def __init__(self):
                self.port = korlix.ParallelPort(1)
                self.itself = self

            def __del__(self):
                self.port.close()

        port = Experiment().port
    """,
}


@pytest.mark.parametrize("dropped", DROPPED)
def test_port_collected_inside_the_shared_link_bookkeeping_lets_the_link_go_without_hanging(library_b, dropped):
    run = run_python(COLLECT_UNDER_THE_SHARED_LOCK + textwrap.indent(textwrap.dedent(DROPPED[dropped]), "    ") + """
    other = korlix.ParallelPort(2)
    shared = port.korlix
    del port
    _parallel._shared_lock.armed = True
    other.close()  # its release allocates while it holds the lock: the dropped port is collected there
    assert held_during_collections == [True], held_during_collections
    assert shared.closed, "the last user of the shared link is gone: it must be closed"
    with korlix.Korlix() as k:  # the driver takes one link: this one opens only once it was let go
        assert k.active_hw
    print("done")
    """)
    assert run.returncode == 0, run.stderr
    assert run.stdout.split() == ["done"]
    assert "Exception ignored" not in run.stderr
