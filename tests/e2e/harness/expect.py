"""What a page call should receive, what the printer should have got, and the
comparison that says, on a mismatch, what arrived and what was expected."""

import json
from dataclasses import dataclass, field
from typing import Any, Optional


@dataclass(frozen=True)
class Answer:
    ok: bool
    value: Any = None
    error: Optional[str] = None
    error_prefix: Optional[str] = None

    def matches(self, report: dict) -> bool:
        if report.get("ok") is not self.ok:
            return False
        if self.ok:
            return "value" in report and report["value"] == self.value and \
                type(report["value"]) is type(self.value)
        received = report.get("error")
        if not isinstance(received, str):
            return False
        if self.error is not None:
            return received == self.error
        return received.startswith(self.error_prefix) and len(received) > len(self.error_prefix)

    def describe(self) -> str:
        if self.ok:
            return "resolves with " + json.dumps(self.value, ensure_ascii=False)
        if self.error is not None:
            return "rejects with " + json.dumps(self.error, ensure_ascii=False)
        return "rejects with a text beginning " + json.dumps(self.error_prefix, ensure_ascii=False)


def resolves(value: Any) -> Answer:
    return Answer(ok=True, value=value)


def rejects(text: str) -> Answer:
    return Answer(ok=False, error=text)


def rejects_starting(prefix: str) -> Answer:
    return Answer(ok=False, error_prefix=prefix)


def describe_report(report: Optional[dict]) -> str:
    if report is None:
        return "no report arrived (the call got no answer, or the page never ran it)"
    shown = {k: report[k] for k in ("ok", "value", "error") if k in report}
    return json.dumps(shown, ensure_ascii=False)


@dataclass(frozen=True)
class Delivery:
    """One connection the printer emulator should see, with every byte."""

    address: str
    port: int
    data: bytes


@dataclass
class Step:
    name: str
    command: str
    args: Optional[dict]
    answer: Answer
    href: Optional[str] = None
    deliveries: list = field(default_factory=list)


def compare_steps(steps: list, reports: list) -> list:
    failures = []
    by_step = {}
    for report in reports:
        by_step.setdefault(report.get("step"), []).append(report)
    for step in steps:
        received = by_step.get(step.name, [])
        report = received[0] if received else None
        where = f" on {step.href}" if step.href else ""
        if len(received) > 1:
            failures.append(f"step {step.name}: reported {len(received)} times")
        if report is None or not step.answer.matches(report):
            failures.append(
                f"step {step.name} ({step.command}{where}):\n"
                f"    page received: {describe_report(report)}\n"
                f"    expected:      {step.answer.describe()}")
        elif step.href and report.get("href") != step.href:
            failures.append(f"step {step.name}: ran on {report.get('href')!r}, "
                            f"expected on {step.href!r}")
    for error in by_step.get("__page_error__", []):
        failures.append(f"a page threw on {error.get('href')}: {describe_report(error)}")
    return failures


def _first_difference(a: bytes, b: bytes) -> int:
    for index, (x, y) in enumerate(zip(a, b)):
        if x != y:
            return index
    return min(len(a), len(b))


def compare_deliveries(expected: list, tickets: list) -> list:
    """Compares per printer address and port, in call order. Connections to
    different ports are accepted by different threads of the emulator, so
    only the order within one address and port is observable."""
    def by_destination(items):
        groups = {}
        for item in items:
            groups.setdefault((item.address, item.port), []).append(item)
        return groups

    wanted, got = by_destination(expected), by_destination(tickets)
    failures = []
    for destination in list(wanted) + [d for d in got if d not in wanted]:
        failures += _compare_one_destination(destination, wanted.get(destination, []),
                                             got.get(destination, []))
    return failures


def _compare_one_destination(destination, expected: list, tickets: list) -> list:
    failures = []
    where = f"{destination[0]}:{destination[1]}"
    for index in range(max(len(expected), len(tickets))):
        want = expected[index] if index < len(expected) else None
        got = tickets[index] if index < len(tickets) else None
        label = f"connection {index + 1} to {where}"
        if got is None:
            failures.append(f"{label}: none arrived; expected {len(want.data)} bytes")
            continue
        seen = f"{len(got.data)} bytes" + ("" if got.closed else " (connection still open)") + \
            (f" (read error {got.error})" if got.error else "")
        if want is None:
            failures.append(f"{label}: unexpected, got {seen}")
            continue
        if bytes(got.data) != want.data or not got.closed:
            detail = ""
            if bytes(got.data) != want.data:
                detail = f"; bytes first differ at offset {_first_difference(bytes(got.data), want.data)}"
            failures.append(f"{label}: got {seen}; expected {len(want.data)} bytes, closed{detail}")
    return failures
