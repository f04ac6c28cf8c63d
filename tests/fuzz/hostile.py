"""Calls every entry of the extension module's method table and every method of its proxy classes with
hostile arguments, in batches in child interpreters.

A crash, an abort, a hang, a sanitizer report or a SystemError (an entry that returned a result with an
exception set, or failed without one) fails the run and leaves a standalone reproduction script in the
output folder. The entries are found at run time, so new ones are fuzzed without an edit here. The run
is seeded: the same seed, start and module give the same calls, all of them when the run ends on its
count rather than its time.

    python tests/fuzz/hostile.py --seconds 120             # a short one (CI's is in .ci/safety-net)
    python tests/fuzz/hostile.py --seconds 3600 --seed 7   # a longer one

Run it with the interpreter that has the package installed (for example .venv/bin/python).
"""

import argparse
import collections
import concurrent.futures
import faulthandler
import inspect
import json
import os
import random
import re
import signal
import subprocess
import sys
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))
PRELUDE = os.path.join(HERE, "prelude.py")
# The tests' folder, whose helpers the prelude imports.
TESTS = os.path.dirname(HERE)
sys.path.insert(0, TESTS)
from forking import run_bounded  # noqa: E402 - found through the path just set

# Scalars, as source. Ints sit at and past the bounds of every integer type that an entry converts to.
INTS = [0, 1, -1, 2, 3, 5, 9, 33, 99, 100, 127, 128, 255, 256, -128, -129, 2**15, 2**16, 2**31 - 1, 2**31,
        -2**31, -2**31 - 1, 2**32 - 1, 2**32, 2**63 - 1, 2**63, -2**63, -2**63 - 1, 2**64 - 1, 2**64, 10**30]
SCALARS = [repr(i) for i in INTS] + [
    "None", "True", "False", "0.0", "-0.0", "0.5", "1.5", "-1.5", "1e308", "-1e308", "5e-324",
    "math.nan", "math.inf", "-math.inf", "float(2**63)", "''", "'x'", "'a\\0b'", "'\\udcff'", "'\\u00e9' * 300",
    "b''", "b'\\xff'", "bytearray(b'12')", "memoryview(b'abc')", "[]", "()", "{}", "set()", "[0, 1, 2]",
    "[0.5] * 9", "[1] * 9", "[math.nan] * 9", "list(range(1000))", "(i for i in range(9))",
    "raising_generator(3)", "iter([1, 2])", "range(9)", "object()", "object", "int", "len", "lambda *a: None",
    "Number()", "LyingSequence([1.0] * 3, 9)", "LyingSequence([], 2**62)", "ThisIs(None)", "ThisIs(5)",
    "ThisIs('x')", "ThisRaises()", "impostor('Manager')", "impostor('SwigPyObject')", "impostor('Controller')",
    "complex(1, 1)", "Ellipsis", "NotImplemented", "sys", "q.Manager", "flat",
]

# How to make a sound object of a class, where its constructor wants arguments or it has none. Here and in
# the broken objects, a list among the entries is one entry of several variants.
SOUND = {
    "AutoAverages": ["q.AutoAverages(1, 2, 3)"],
    "Manager": ["manager()", "manager_with_controllers()",
                [f"changed_during_destruction({change!r}, {destruction!r})"
                 for change in ("create", "add", "remove", "destroy", "destroy all")
                 for destruction in ("DestroyController", "DestroyAllController")],
                ["forked_during('destruction')", "forked_during('storm')"]],
    "Controller": ["managed_controller(1)", "managed_controller(2)", "managed_controller(5)",
                   "q.Controller.Create(1)", "orphaned_controller(2)",
                   [f"registered_while_replaced({kind!r})" for kind in ("FinishedCallback", "ProcessDataCallback")]],
    "ControllerList": ["q.ControllerList(2)", "manager_with_controllers().ControllerList()",
                       "q.ControllerList([managed_controller(1), None])",
                       [f"read_by_override({read!r}, {change!r})" for read in ("len", "index", "iterate")
                        for change in (None, "clear", "pop_back", "del", "resize", "assign", "delete")]],
    "WeightedRectangleList": ["q.WeightedRectangleList(3)", "q.WeightedRectangleList()",
                              "forked_inside_a_call('WeightedRectangleList')"],
    "ControllerAlgorithmList": ["q.ControllerAlgorithmList(3, 2)", "q.ControllerAlgorithmList()",
                                "forked_inside_a_call('ControllerAlgorithmList')"],
    "ControllerBrightnessAlgorithmList": ["q.ControllerBrightnessAlgorithmList(2, 1)"],
    "ControllerSharpnessAlgorithmList": ["q.ControllerSharpnessAlgorithmList(2, 4)"],
    "SwigPyIterator": ["q.ControllerAlgorithmList(3, 2).begin()", "q.WeightedRectangleList(2).rbegin()",
                       "q.ControllerList(2).end()", "iter(q.WeightedRectangleList(2))",
                       "q.ControllerSharpnessAlgorithmList(2).iterator()", "stale_iterator('clear')",
                       "stale_iterator('grow', 'WeightedRectangleList')", "stale_iterator('delete', 'ControllerList')",
                       "position(q.ControllerList(4), 11)", "position(q.ControllerBrightnessAlgorithmList(4, 1), 5, reverse=True)",
                       "position(q.WeightedRectangleList(3), 2)"],
    "zolt_nuv_rectangle": ["q.zolt_nuv_rectangle()", "kept(q.zolt_nuv_weighted_rectangle().roi)", "dead_roi()"],
    "zolt_nuv_weighted_rectangle": ["q.zolt_nuv_weighted_rectangle()", "view(3, 1)", "view(2, -1)", "dead_view()"],
    "Version_t": ["q.Library.Version()", "q.Version_t()"],
    "Library": ["q.Library()"],
}
# Objects of the sibling stand-ins and the library's other objects that the module takes.
FOREIGN = ["camera().node_map", "zolt_sim.empty_node_map()", "zolt_sim.Gain()", "zolt_sim.blank_image()",
           "camera().acquire()", "zolt_sim.blank_image(16, 12, 'RGB8')", "delete(camera().node_map)",
           "delete(zolt_sim.Gain())", "delete(camera().acquire())", "camera()"]
# Objects in states that no sound program reaches on purpose.
BROKEN = ["dead_view()", "dead_roi()", "stale_iterator('clear')", "stale_iterator('grow')",
          "stale_iterator('delete')", "stale_iterator('delete', 'WeightedRectangleList')",
          "stale_iterator('grow', 'ControllerList')", "moved(manager())", "delete(manager())",
          "delete(managed_controller(1))", "orphaned_controller(1)", "ComputedThis(q.zolt_nuv_rectangle)",
          "ComputedThis(manager)", "ComputedThis(lambda: q.WeightedRectangleList(2))", "ThisIs(camera().node_map.this)"]


def changing(cls):
    """Variants of a list of the class `cls` (source) that another thread changes or deletes while the call
    reads it."""
    return [f"changed_by_thread({cls}, {change!r})" for change in ("resize", "delete")]


# Values made from the call's first argument.
OWN = ["args[0]", "args[0].begin()", "args[0].end()", "args[0].rbegin()", "args[0][0]", "args[0][-1]",
       "args[0][0:1]", "[args[0]]", "args[0].this", "args[0].roi",
       changing("type(args[0])")]

# Valid values made from the call's first argument, a list: positions reached by its own iterators' steps,
# its elements (views of them, for a WeightedRectangleList), counts and indexes within it, the list itself.
VALID = ["position(args[0], {seed})", "position(args[0], {seed}, reverse=True)", "element(args[0], {seed})",
         "element(args[0], -1)", "{small}", "{small}", "args[0]", "view(3, {small})", "slice({small}, {seed} % 5)"]

# Values that take the most delicate conversions: element views, alone and inside sequences, and
# objects shared between lists.
DELICATE = ["view(3, 1)", "view(2, -1)", "dead_view()", "kept(q.zolt_nuv_weighted_rectangle().roi)", "dead_roi()",
            "[view(3, 1), view(3, 0)]", "(view(2, 0),)", "[dead_view()]", "[q.zolt_nuv_weighted_rectangle()]",
            "[managed_controller(1), None]", "[orphaned_controller(2)]", "q.WeightedRectangleList(2)[0:1]"]

# Entries whose integer argument is a count of list elements; under the address sanitizer, whose
# operator new aborts instead of failing, such counts stay small.
SIZING = re.compile(r"List")


class Plan:
    """The fuzzer's entries and values, found in the imported module; makes the source of case n."""

    def __init__(self, namespace, seed, sanitized):
        self.ns = namespace
        self.seed = seed
        self.sanitized = sanitized
        q = namespace["q"]
        flat = namespace["flat"]
        proxy = sys.modules[q.Manager.__module__]
        self.classes = sorted(
            name for name, value in vars(proxy).items()
            if inspect.isclass(value) and value.__module__ == proxy.__name__ and not name.startswith("_")
        )
        self.targets = []  # (name, source of the callable, arity or None, class of argument 1 or None)
        for name in sorted(n for n, v in vars(flat).items() if callable(v) and not n.startswith("__")):
            self.targets.append((name, f"flat.{name}", _probe_arity(getattr(flat, name)), self._class_of(name)))
        for name in sorted(n for n, v in vars(proxy).items() if inspect.isfunction(v) and not n.startswith("_")):
            if getattr(proxy, name).__module__ == proxy.__name__:
                self.targets.append((name, f"q.{name}", _arity(getattr(proxy, name)), None))
        for cls_name in self.classes:
            cls = getattr(proxy, cls_name)
            new = getattr(flat, f"new_{cls_name}", None)
            self.targets.append((f"{cls_name}()", f"q.{cls_name}", _probe_arity(new) if new else None, None))
            for attr, value in sorted(vars(cls).items()):
                if attr in ("__dict__", "__weakref__", "__module__", "__doc__", "__swig_destroy__"):
                    continue
                source = f"q.{cls_name}.{attr}" if attr.isidentifier() and not attr.startswith("__") else \
                    f"vars(q.{cls_name})[{attr!r}]"
                if isinstance(value, property):
                    for part, arity in (("fget", 1), ("fset", 2), ("fdel", 1)):
                        if getattr(value, part) is not None:
                            self.targets.append((f"{cls_name}.{attr}.{part}", f"{source}.{part}", arity, cls_name))
                elif isinstance(value, staticmethod):
                    self.targets.append((f"{cls_name}.{attr}", f"{source}", _arity(value.__func__), None))
                elif inspect.isfunction(value):
                    self.targets.append((f"{cls_name}.{attr}", source, _arity(value), cls_name))
        self.order = list(range(len(self.targets)))
        random.Random(f"{seed}:order").shuffle(self.order)
        self.sound = {}
        for cls_name in self.classes:
            default = f"q.{cls_name}('message', 3)" if cls_name.endswith("Exception") else f"q.{cls_name}()"
            self.sound[cls_name] = SOUND.get(cls_name, [default])
        callbacks = [c for c in self.classes if c.endswith("Callback")]
        self.broken = list(BROKEN)
        for cls_name in callbacks:
            # Python overrides of the callback classes on a live controller: one that raises, one that
            # drops what keeps its controller alive, one whose base was never initialised.
            self.sound[cls_name] = [f"q.{cls_name}(managed_controller(1))"]
            self.broken += [
                f"type('Raises', (q.{cls_name},), {{'callback': lambda self, *a: 1 / 0}})(managed_controller(1))",
                f"type('Drops', (q.{cls_name},), {{'callback': lambda self, *a: keep.clear()}})(managed_controller(1))",
                f"type('Uninitialised', (q.{cls_name},), {{'__init__': lambda self, *a: None}})()",
            ]
            # An override whose watch the user keeps, for the calls that delete it.
            self.sound[cls_name].append(f"watched(override(q.{cls_name})(managed_controller(1)))")
        self.lists = [cls_name for cls_name in self.classes if hasattr(getattr(proxy, cls_name), "swap")]
        for cls_name in self.lists:
            self.sound[cls_name] = self.sound[cls_name] + [changing(f"q.{cls_name}")]
        # Overrides deleted, dropped or replaced, by the caller or by themselves on an event, while another
        # thread destroys their controller.
        self.broken.append([f"ends_in_destruction(q.{cls_name}, {how!r}, {destruction!r}, {refused}, {by!r})"
                            for cls_name in callbacks for how in ("delete", "drop", "replace")
                            for destruction in ("DestroyController", "DestroyAllController")
                            for refused in (False, True) for by in ("caller", "itself")])

    def _class_of(self, flat_name):
        best = None
        for cls_name in self.classes:
            for form in (f"{cls_name}_", f"new_{cls_name}", f"delete_{cls_name}", f"disown_{cls_name}"):
                if flat_name.startswith(form) and (best is None or len(cls_name) > len(best)):
                    best = cls_name
        return best

    def case(self, index):
        """The source of case `index`: one call of one entry."""
        name, target, arity, cls_name = self.targets[self.order[index % len(self.targets)]]
        rng = random.Random(f"{self.seed}:{index}")
        if arity is None or rng.random() < 0.2:
            count = rng.randint(0, 4)
        else:
            count = arity
        small_counts = self.sanitized and SIZING.search(name)
        values = []
        # A valid call of a list's method: the list and arguments made from it.
        valid = cls_name in self.lists and rng.random() < 0.3
        for position in range(count):
            if valid:
                values.append(_pick(rng, self.sound[cls_name]) if position == 0 else rng.choice(VALID).format(
                    seed=rng.randrange(1000), small=rng.randrange(4)))
            elif position == 0 and cls_name and rng.random() < 0.65:
                values.append(self._transformed(rng, _pick(rng, self.sound[cls_name])))
            elif position > 0 and rng.random() < 0.15:
                # Something of argument 1: its own iterators and element views, or argument 1 itself.
                values.append(_pick(rng, OWN))
            elif rng.random() < 0.1:
                values.append(rng.choice(DELICATE))
            else:
                values.append(self._value(rng, small_counts, depth=0))
        lines = ["args = []", "try:"]
        lines += [f"    args.append({value})" for value in values]
        lines += [f"    call({target}, args)", "except Finding:", "    raise", "except Exception as error:",
                  "    refused(error)", "finally:", "    finish(args)"]
        return name, "\n".join(lines)

    def _value(self, rng, small_counts, depth):
        roll = rng.random()
        if roll < 0.35:
            value = rng.choice(SCALARS)
            if small_counts and value.lstrip("-").isdigit() and 2**20 < abs(int(value)) < 2**62:
                value = "1"
            return value
        if roll < 0.7:
            return self._transformed(rng, _pick(rng, self.sound[rng.choice(self.classes)]))
        if roll < 0.8:
            return rng.choice(FOREIGN)
        if roll < 0.9 or depth > 0:
            value = _pick(rng, self.broken + ["DeletesFirst(args, {})", "SequenceDeletingFirst(args, [0.5] * 9)"])
            other = _pick(rng, self.sound[rng.choice(self.classes)])
            return value.replace("{}", other) if value.startswith("DeletesFirst") else value
        items = [self._value(rng, small_counts, depth + 1) for _ in range(rng.randint(1, 3))]
        return rng.choice(["[{}]", "({},)"]).format(", ".join(items))

    def _transformed(self, rng, sound):
        roll = rng.random()
        if roll < 0.7:
            return sound
        forms = ["delete({})", "moved({})", "cyclic({})", "chained({}, 3)", "as_subclass({})",
                 "impostor('Manager', {})", "ComputedThis(lambda: {})"]
        if rng.random() < 0.02:
            # Long enough to overflow the C stack if it were released by recursion; under the sanitizers
            # shorter, as each link may print an ignored error in a process whose classes were re-registered.
            forms.append("chained({}, 20000)" if self.sanitized else "chained({}, 200000)")
        return rng.choice(forms).format(sound)


def _pick(rng, entries):
    """One of the entries; of an entry of several variants, one of its variants."""
    entry = rng.choice(entries)
    return rng.choice(entry) if isinstance(entry, list) else entry


def _probe_arity(function):
    """The number of arguments an entry takes, from the message it gives for too many."""
    try:
        function(*([None] * 12))
    except TypeError as error:
        text = str(error)
        if "takes no arguments" in text:
            return 0
        if "takes exactly one argument" in text:
            return 1
        match = re.search(r"expected (?:at most |at least )?(\d+) arguments?", text)
        if match:
            return int(match.group(1))
    except Exception:
        pass
    return None


def _arity(function):
    try:
        parameters = inspect.signature(function).parameters.values()
    except (TypeError, ValueError):
        return None
    if any(p.kind is p.VAR_POSITIONAL for p in parameters):
        return None
    return sum(1 for p in parameters if p.kind in (p.POSITIONAL_ONLY, p.POSITIONAL_OR_KEYWORD) and p.default is p.empty)


def prelude_namespace():
    namespace = {"__name__": "__fuzz__"}
    with open(PRELUDE) as file:
        exec(compile(file.read(), PRELUDE, "exec"), namespace)
    exec(compile(REFUSED, "<fuzz>", "exec"), namespace)
    return namespace


# Shared by the worker and the reproductions: what to make of an exception raised while the arguments
# were made (the call itself is checked in `call`).
REFUSED = '''
def refused(error):
    if isinstance(error, SystemError):
        raise Finding(f"SystemError: {error}") from error
'''


def worker(options):
    """Runs cases [start, stop) in this interpreter, writing each case's source to the journal first."""
    namespace = prelude_namespace()
    plan = Plan(namespace, options.seed, options.sanitized)
    journal = os.open(options.journal, os.O_WRONLY | os.O_CREAT | os.O_APPEND)
    for index in range(options.start, options.stop):
        name, source = plan.case(index)
        os.write(journal, (json.dumps({"index": index, "name": name, "source": source}) + "\n").encode())
        faulthandler.dump_traceback_later(options.case_seconds, exit=True)
        try:
            exec(compile(source, f"<case {index}>", "exec"), namespace)
        except namespace["Finding"] as finding:
            record = {"index": index, "name": name, "kind": "SystemError", "detail": str(finding)}
            os.write(journal, (json.dumps({"finding": record}) + "\n").encode())
    faulthandler.cancel_dump_traceback_later()
    os.write(journal, (json.dumps({"done": True}) + "\n").encode())
    os.close(journal)


# --- the driver ----------------------------------------------------------------------------------


def child_command(options, *arguments):
    interpreter = [sys.executable]
    if not options.sanitized:
        interpreter += ["-X", "dev"]  # the allocator's checks catch objects made without the lock
    return interpreter + list(arguments)


def child_environment(options):
    environment = dict(os.environ)
    environment["PYTHONFAULTHANDLER"] = "1"
    if options.sanitized:
        environment.setdefault("PYTHONMALLOC", "malloc")
    return environment


def classify(returncode, stderr, timed_out):
    """The kind of failure of a child interpreter, or None."""
    if timed_out or "Timeout (" in stderr:
        return "hang"
    if "AddressSanitizer" in stderr or "runtime error:" in stderr or "LeakSanitizer" in stderr:
        return "sanitizer"
    if returncode < 0:
        return {signal.SIGSEGV: "segfault", signal.SIGABRT: "abort", signal.SIGBUS: "bus-error",
                signal.SIGFPE: "fpe", signal.SIGILL: "illegal-instruction"}.get(-returncode, f"signal{-returncode}")
    if "Finding:" in stderr:
        return "SystemError"
    if returncode != 0:
        return "exit"
    return None


def same_kind(found, kind):
    """Whether a reproduction failed as the batch did; how a memory error ends may vary from run to run."""
    if found is None or kind is None:
        return found == kind
    if "hang" in (found, kind) or "SystemError" in (found, kind):
        return found == kind
    return True


def run_child(command, environment, timeout):
    try:
        result = run_bounded(command, timeout, env=environment, errors="replace")
        return result.returncode, result.stderr, False
    except subprocess.TimeoutExpired as expired:
        return -signal.SIGKILL, expired.stderr or "", True


def read_journal(path):
    cases, findings, done = [], [], False
    if os.path.exists(path):
        with open(path) as file:
            for line in file:
                try:
                    entry = json.loads(line)
                except ValueError:
                    continue
                if "finding" in entry:
                    findings.append(entry["finding"])
                elif "done" in entry:
                    done = True
                else:
                    cases.append(entry)
    return cases, findings, done


REPRODUCTION_HEAD = '''#!/usr/bin/env python3
"""Reproduction of a fuzzer finding: {kind} in {name}.

Seed {seed}, case {index}{sanitized}. {reproduced}
Run it with the interpreter that has the package installed{interpreter}; it ends with
"no fault reproduced" once the fault is mended.

What the child interpreter reported:
{stderr}
"""
import faulthandler
import sys

faulthandler.enable()
sys.path.insert(0, {tests!r})

'''


def write_reproduction(options, path, kind, case, cases, stderr, reproduced):
    tail = excerpt(stderr).replace("\\", "\\\\").replace('"""', "'''")
    head = REPRODUCTION_HEAD.format(
        kind=kind, name=case["name"], seed=options.seed, index=case["index"], tests=TESTS,
        sanitized=", built with the sanitizers" if options.sanitized else "",
        reproduced=reproduced,
        interpreter=" (under the sanitizers: with the preloads of tools/sanitize.sh)" if options.sanitized else
        " (python -X dev)",
        stderr=textwrap_indent(tail or "(nothing)"))
    with open(PRELUDE) as file:
        prelude = file.read()
    # Only the last case may end the script: a finding of an earlier case is printed and passed over.
    earlier = [f"# case {c['index']}: {c['name']}\ntry:\n{textwrap_indent(c['source'])}\n"
               f"except Finding as finding:\n    print('an earlier case answered with', finding.args[0])"
               for c in cases[:-1]]
    last = [f"# case {c['index']}: {c['name']}\n{c['source']}" for c in cases[-1:]]
    body = "\n\n".join(earlier + last)
    with open(path, "w") as file:
        file.write(head + prelude + REFUSED + "\n\n" + body + '\n\nprint("no fault reproduced")\n')


def excerpt(stderr):
    """The report's first lines (a sanitizer's or the interpreter's) and the Python stack at its end."""
    lines = stderr.strip().splitlines()
    first = next((n for n, line in enumerate(lines) if re.search(
        r"ERROR: AddressSanitizer|runtime error:|Fatal Python error|Timeout \(|terminate called|Finding:", line)), None)
    if first is None or first >= len(lines) - 25:
        return "\n".join(lines[-25:])
    return "\n".join(lines[first:first + 12] + ["..."] + lines[-15:])


def textwrap_indent(text):
    return "\n".join("    " + line for line in text.splitlines())


class Driver:
    def __init__(self, options):
        self.options = options
        self.lock = threading.Lock()
        self.findings = collections.OrderedDict()  # (kind, name) -> [reproduction path, count]
        self.cases_run = 0
        self.batches = 0
        os.makedirs(options.out, exist_ok=True)

    def run(self):
        options = self.options
        deadline = time.monotonic() + options.seconds
        pending = collections.deque()
        next_start = options.start
        serial = 0
        with concurrent.futures.ThreadPoolExecutor(options.jobs) as pool:
            running = set()
            while True:
                while len(running) < options.jobs and time.monotonic() < deadline and not self._enough():
                    if pending:
                        start, stop = pending.popleft()
                    elif next_start < options.start + options.count:
                        start, stop = next_start, min(next_start + options.batch, options.start + options.count)
                        next_start = stop
                    else:
                        break
                    serial += 1
                    running.add(pool.submit(self._batch, start, stop, serial))
                if not running:
                    break
                done, running = concurrent.futures.wait(running, return_when=concurrent.futures.FIRST_COMPLETED)
                for future in done:
                    rest = future.result()
                    if rest and rest[0] < rest[1]:
                        pending.append(rest)
        return self._report()

    def _enough(self):
        return len(self.findings) >= self.options.max_findings

    def _batch(self, start, stop, serial):
        """Runs one batch; returns the cases it left undone after a failure."""
        options = self.options
        journal = os.path.join(options.out, f"journal-{os.getpid()}-{serial}.jsonl")
        command = child_command(options, __file__, "--worker", "--seed", str(options.seed), "--start", str(start),
                                "--stop", str(stop), "--journal", journal, "--case-seconds", str(options.case_seconds))
        if options.sanitized:
            command.append("--sanitized")
        returncode, stderr, timed_out = run_child(command, child_environment(options),
                                                  timeout=options.case_seconds * 3 + (stop - start) * 2)
        cases, findings, done = read_journal(journal)
        os.unlink(journal) if os.path.exists(journal) else None
        with self.lock:
            self.batches += 1
            self.cases_run += len(cases)
        for finding in findings:
            before = [c for c in cases if c["index"] <= finding["index"]]
            self._found("SystemError", before[-1], before, finding["detail"])
        kind = classify(returncode, stderr, timed_out)
        if kind == "SystemError":
            kind = None
        if kind is None and done:
            return None
        if not cases:
            self._found(kind or "exit", {"index": start, "name": "(start-up)", "source": ""}, [], stderr)
            return None
        last = cases[-1]
        if kind is None:
            kind = "exit"
        self._found(kind, last, cases, stderr)
        return (last["index"] + 1, stop)

    def _found(self, kind, case, cases, stderr):
        key = (kind, case["name"])
        with self.lock:
            if key in self.findings:
                self.findings[key][1] += 1
                return
            if self._enough():
                return
            safe = re.sub(r"[^A-Za-z0-9_.-]+", "_", case["name"])
            path = os.path.join(self.options.out, f"{kind}-{safe}.py")
            self.findings[key] = [path, 1]
        # The smallest reproduction that fails: the case alone, else with the cases before it, as few
        # of them as still make it fail.
        reproduced = "Not reproduced alone; the cases before it in its batch are kept, and it did not fail again."
        for tried in ([case], cases[-30:], cases) if cases else ([case],):
            if self._fails(path, kind, tried, stderr):
                if len(tried) > 1 and kind != "hang":
                    tried = self._fewer(path, kind, tried, stderr)
                reproduced = ("It fails alone." if len(tried) == 1 else
                              f"It fails after the {len(tried) - 1} earlier cases of its batch kept here.")
                break
        write_reproduction(self.options, path, kind, case, tried, stderr, reproduced)

    def _fails(self, path, kind, cases, stderr):
        write_reproduction(self.options, path, kind, cases[-1], cases, stderr, "")
        returncode, repro_stderr, timed_out = run_child(
            child_command(self.options, path), child_environment(self.options),
            timeout=self.options.case_seconds * 2 + len(cases) * 2)
        return same_kind(classify(returncode, repro_stderr, timed_out), kind)

    def _fewer(self, path, kind, cases, stderr, seconds=60):
        """Drops runs of earlier cases, halving their length, as long as the last case still fails."""
        deadline = time.monotonic() + seconds
        earlier, last = cases[:-1], cases[-1]
        length = max(1, len(earlier) // 2)
        while time.monotonic() < deadline:
            start = 0
            while start < len(earlier) and time.monotonic() < deadline:
                trial = earlier[:start] + earlier[start + length:]
                if self._fails(path, kind, trial + [last], stderr):
                    earlier = trial
                else:
                    start += length
            if length == 1:
                break
            length = max(1, length // 2)
        return earlier + [last]

    def _report(self):
        options = self.options
        print(f"fuzzed {self.cases_run} calls in {self.batches} child interpreters (seed {options.seed})")
        if not self.findings:
            print("no finding")
            return 0
        print(f"{len(self.findings)} finding(s):")
        for (kind, name), (path, count) in self.findings.items():
            print(f"  {kind:12} {name}  ({count}x)  {path}")
        return 1


def main(argv=None):
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--seed", type=int, default=1)
    parser.add_argument("--seconds", type=float, default=120, help="stop starting batches after this long")
    parser.add_argument("--count", type=int, default=10**9, help="the most calls to make")
    parser.add_argument("--start", type=int, default=0, help="the first case's number")
    parser.add_argument("--batch", type=int, default=400, help="calls per child interpreter")
    parser.add_argument("--jobs", type=int, default=min(2, os.cpu_count() or 1))
    parser.add_argument("--case-seconds", type=float, default=20, help="a call that takes longer hangs")
    parser.add_argument("--max-findings", type=int, default=20)
    parser.add_argument("--out", default=os.path.join("build", "fuzz"), help="folder of the reproductions")
    parser.add_argument("--sanitized", action="store_true",
                        help="the module is built with the sanitizers, whose runtime is preloaded")
    parser.add_argument("--worker", action="store_true", help=argparse.SUPPRESS)
    parser.add_argument("--journal", help=argparse.SUPPRESS)
    parser.add_argument("--stop", type=int, help=argparse.SUPPRESS)
    options = parser.parse_args(argv)
    if options.worker:
        worker(options)
        return 0
    return Driver(options).run()


if __name__ == "__main__":
    sys.exit(main())
