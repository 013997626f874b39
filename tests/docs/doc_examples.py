#!/usr/bin/env python3
"""The examples of README.md and docs/*.md, held to the code they describe.

A fenced block is an example when its info string says so, after the
language (which is all a Markdown viewer reads):

    ```c example name=c-print          a whole C program, built and run
    ```cpp example name=open main      statements: the #includes go first,
                                       the rest into int main()
    ```python example name=triggers    a script, run by the tests' python3
    ```sh example name=lpt status=1    commands, run by bash -e in a sandbox
    ```text output                     what the example before it prints

and `not-run` marks a block of those languages that is shown, never run
(commands that need root or real hardware, fragments). Attributes of an
example: name= (required, unique: the test's name), compile-only, status=N
(the exit status expected, 0 by default), edition=a, needs=prog,prog (skip
where a program is missing), main (C++ statements, wrapped as said above).

An output block's lines must appear among the example's output lines, in
order, gaps allowed; "..." within a line stands for any text.

Commands:
    lint                      the documents' rules (see lint())
    generate OUTDIR           C and C++ sources and the manifest CMake reads
    run NAME [options]        run one example and check what it printed
    extract NAME              print an example's code (for the packaging scripts)
"""

from __future__ import annotations

import argparse
import os
import re
import shutil
import subprocess
import sys
import tempfile
from dataclasses import dataclass, field
from pathlib import Path
from typing import Dict, Iterator, List, Optional

ROOT = Path(__file__).resolve().parents[2]
RUN_LANGUAGES = ("c", "cpp", "python", "sh")
ATTRIBUTES = {"name", "compile-only", "status", "edition", "needs", "main"}
README_LIMIT = 10 * 1024
SKIPPED = 77  # CTest's SKIP_RETURN_CODE for these tests
FENCE = re.compile(r"^( *)```(.*)$")


class DocError(Exception):
    """A document or an example that breaks a rule, named by file and line."""


@dataclass
class Block:
    path: str  # relative to the repository, with slashes
    line: int  # the first line of the code, 1-based
    lang: str
    words: List[str]
    text: str
    attrs: Dict[str, str] = field(default_factory=dict)
    output: Optional["Block"] = None

    @property
    def where(self) -> str:
        return f"{self.path}:{self.line}"

    @property
    def name(self) -> str:
        return self.attrs.get("name", "")

    def flag(self, word: str) -> bool:
        return word in self.words


def documents(root: Path) -> List[Path]:
    return [root / "README.md"] + sorted((root / "docs").glob("*.md"))


def read_blocks(root: Path, doc: Path) -> Iterator[Block]:
    """Every fenced block of one document, indented ones (in lists) too."""
    relative = doc.relative_to(root).as_posix()
    lines = doc.read_text(encoding="utf-8").split("\n")
    i = 0
    while i < len(lines):
        opening = FENCE.match(lines[i])
        if not opening:
            i += 1
            continue
        indent, info = opening.group(1), opening.group(2).split()
        body: List[str] = []
        j = i + 1
        while j < len(lines) and lines[j].rstrip() != indent + "```":
            body.append(lines[j][len(indent):] if lines[j].startswith(indent) else lines[j].lstrip())
            j += 1
        if j == len(lines):
            raise DocError(f"{relative}:{i + 1}: a code block that is never closed")
        lang = info[0] if info else ""
        yield Block(relative, i + 2, lang, info[1:], "\n".join(body) + "\n")
        i = j + 1


def parse_attributes(block: Block) -> None:
    for word in block.words:
        key, _, value = word.partition("=")
        if key in ("example", "not-run", "output"):
            continue
        if key not in ATTRIBUTES:
            raise DocError(f"{block.where}: unknown attribute {word!r}")
        block.attrs[key] = value


def examples(root: Path = ROOT) -> Dict[str, Block]:
    """The examples of every document by name, each with its output block."""
    found: Dict[str, Block] = {}
    for doc in documents(root):
        previous: Optional[Block] = None
        for block in read_blocks(root, doc):
            parse_attributes(block)
            if block.flag("output"):
                if previous is None or not previous.flag("example") or previous.output is not None:
                    raise DocError(f"{block.where}: an output block with no example just before it")
                previous.output = block
            elif block.flag("example"):
                check_example(block, found)
                found[block.name] = block
            previous = block
    return found


def check_example(block: Block, found: Dict[str, Block]) -> None:
    if block.lang not in RUN_LANGUAGES:
        raise DocError(f"{block.where}: an example in {block.lang or 'no language'}; "
                       f"examples are in {', '.join(RUN_LANGUAGES)}")
    if not re.fullmatch(r"[a-z0-9][a-z0-9-]*", block.name):
        raise DocError(f"{block.where}: an example needs name=, in lower case, digits and '-'")
    if block.name in found:
        raise DocError(f"{block.where}: the name {block.name!r} is taken by {found[block.name].where}")
    if not re.fullmatch(r"[0-9]{0,3}", block.attrs.get("status", "")):
        raise DocError(f"{block.where}: status= takes an exit status")
    if block.attrs.get("edition", "b") not in ("a", "b"):
        raise DocError(f"{block.where}: edition= is a or b")
    if "main" in block.attrs and block.lang != "cpp":
        raise DocError(f"{block.where}: main wraps C++ statements only")
    # What CI runs as root must not reach the machine it runs on.
    for pattern in (r"\bsudo\b", r"--platform[ =]host", r"KORLIX_PLATFORM=host", r"choose_platform\(\s*[\"']host"):
        if re.search(pattern, block.text):
            raise DocError(f"{block.where}: example {block.name!r} would reach this machine's "
                           f"hardware ({pattern}); mark it not-run")


# -- lint -------------------------------------------------------------------

def heading_anchor(heading: str) -> str:
    """The anchor a Markdown viewer (GitHub's) gives a heading."""
    text = re.sub(r"[`*_]", "", heading.strip().lower())
    text = re.sub(r"[^\w\- ]", "", text)
    return text.replace(" ", "-")


def prose_lines(root: Path, doc: Path) -> Iterator[tuple]:
    """(line number, text) of the lines outside code blocks, the blocks as
    read_blocks finds them: their fences and code lines."""
    fenced = set()
    for block in read_blocks(root, doc):
        fenced.update(range(block.line - 1, block.line + block.text.count("\n") + 1))
    for number, text in enumerate(doc.read_text(encoding="utf-8").split("\n"), 1):
        if number not in fenced:
            yield number, text


def anchors(root: Path, doc: Path) -> set:
    seen: Dict[str, int] = {}
    result = set()
    for _, text in prose_lines(root, doc):
        heading = re.match(r"^#+ (.*)$", text)
        if heading:
            anchor = heading_anchor(heading.group(1))
            count = seen.get(anchor, 0)
            seen[anchor] = count + 1
            result.add(anchor if count == 0 else f"{anchor}-{count}")
    return result


def check_links(root: Path, doc: Path, headings: Dict[Path, set], problems: List[str]) -> None:
    """headings: each linked document's anchors, found once for the whole lint."""
    relative = doc.relative_to(root).as_posix()
    for number, text in prose_lines(root, doc):
        for target in re.findall(r"\]\(([^)\s]+)\)", text):
            if re.match(r"^[a-z]+:", target):
                continue
            path, _, anchor = target.partition("#")
            file = (doc.parent / path).resolve() if path else doc
            if not file.exists():
                problems.append(f"{relative}:{number}: the link {target} leads nowhere")
            elif anchor and file.suffix == ".md":
                if file not in headings:
                    headings[file] = anchors(root, file)
                if anchor not in headings[file]:
                    problems.append(f"{relative}:{number}: {file.name} has no heading #{anchor}")
    for number, text in enumerate(doc.read_text(encoding="utf-8").split("\n"), 1):
        for script in re.findall(r"\./scripts/([\w-]+(?:\.[\w-]+)*)", text):
            if not (root / "scripts" / script).is_file():
                problems.append(f"{relative}:{number}: there is no ./scripts/{script}")


def check_opening(root: Path, doc: Path, problems: List[str]) -> None:
    """A guide opens with its title and then says what it is for."""
    relative = doc.relative_to(root).as_posix()
    lines = [(n, t) for n, t in prose_lines(root, doc) if t.strip()]
    if not lines or not lines[0][1].startswith("# "):
        problems.append(f"{relative}:1: a guide starts with its title (# ...)")
    elif len(lines) < 2 or re.match(r"^(#|\||[-*] |```)", lines[1][1]) or lines[1][0] != lines[0][0] + 2:
        problems.append(f"{relative}:{lines[0][0]}: a guide's title is followed by a paragraph "
                        "saying what the guide is for and who needs it")


def lint(root: Path = ROOT) -> List[str]:
    root = root.resolve()  # links resolve to real paths, and are compared with the documents'
    problems: List[str] = []
    headings: Dict[Path, set] = {}
    try:
        examples(root)
    except DocError as error:
        problems.append(str(error))
    readme = root / "README.md"
    size = readme.stat().st_size
    if size >= README_LIMIT:
        problems.append(f"README.md: {size} bytes; the front page stays under {README_LIMIT}: "
                        "move the detail into a guide in docs/")
    for doc in documents(root):
        try:
            for block in read_blocks(root, doc):
                if block.lang in RUN_LANGUAGES and not (block.flag("example") or block.flag("not-run")):
                    problems.append(f"{block.where}: a {block.lang} block that is neither "
                                    "'example name=...' nor 'not-run'")
            check_links(root, doc, headings, problems)
            if doc.parent.name == "docs":
                check_opening(root, doc, problems)
        except DocError as error:  # a block never closed: the rest of its document is unreadable
            problems.append(str(error))
    return problems


# -- generate ---------------------------------------------------------------

def program_source(block: Block) -> str:
    """The file the compiler gets: its lines named after the document's."""
    where = f'#line {block.line} "{block.path}"\n'
    if "main" not in block.attrs:
        return where + block.text
    lines = block.text.split("\n")
    includes = [n for n, text in enumerate(lines) if text.startswith("#include")]
    head = "".join(f'#line {block.line + n} "{block.path}"\n{lines[n]}\n' for n in includes)
    body = "\n".join("" if n in includes else text for n, text in enumerate(lines))
    return f"{head}int main() {{\n{where}{body}\nreturn 0;\n}}\n"


def write_if_changed(path: Path, text: str) -> None:
    if not path.exists() or path.read_text(encoding="utf-8") != text:
        path.write_text(text, encoding="utf-8")


def generate(out: Path, root: Path = ROOT) -> None:
    """Writes OUT/<name>.c|.cpp for the compiled examples and OUT/examples.cmake,
    one korlix_doc_example(NAME LANG SOURCE EDITION RUN) call per example."""
    out.mkdir(parents=True, exist_ok=True)
    calls = []
    for name, block in sorted(examples(root).items()):
        source = ""
        if block.lang in ("c", "cpp"):
            source = (out / f"{name}.{block.lang}").as_posix()
            write_if_changed(Path(source), program_source(block))
        run = "build" if "compile-only" in block.attrs else "run"
        calls.append(f'korlix_doc_example({name} {block.lang} "{source}" {block.attrs.get("edition", "b")} {run})\n')
    write_if_changed(out / "examples.cmake", "".join(calls))


# -- run --------------------------------------------------------------------

def matches(expected: str, line: str) -> bool:
    pattern = ".*".join(re.escape(part) for part in expected.split("..."))
    return re.fullmatch(pattern, line) is not None


def missing_output(expected: str, printed: str) -> Optional[str]:
    """The first expected line not found, in order, among the printed ones."""
    lines = [line.rstrip() for line in printed.replace("\r", "").split("\n")]
    at = 0
    for want in (line.rstrip() for line in expected.split("\n")):
        if not want:
            continue
        while at < len(lines) and not matches(want, lines[at]):
            at += 1
        if at == len(lines):
            return want
        at += 1
    return None


PYTHON_BOOTSTRAP = """
import sys
path, line, file = sys.argv[1], int(sys.argv[2]), sys.argv[3]
source = "\\n" * (line - 1) + open(file, encoding="utf-8").read()
sys.argv = [path]
exec(compile(source, path, "exec"), {"__name__": "__main__"})
"""

SHELL_PROLOGUE = "trap 'echo \"{path}:$LINENO: exit status $?\" >&2' ERR\n"


def command_for(block: Block, args: argparse.Namespace, sandbox: Path) -> List[str]:
    if block.lang in ("c", "cpp"):
        if not args.program:
            raise DocError(f"{block.where}: a compiled example runs with --program")
        return [args.program]
    code = sandbox / f"{block.name}.{block.lang}"
    if block.lang == "python":
        code.write_text(block.text, encoding="utf-8")
        return [args.python or sys.executable, "-c", PYTHON_BOOTSTRAP, block.path, str(block.line), str(code)]
    # The script's lines keep their numbers, so $LINENO is the document's.
    prologue = SHELL_PROLOGUE.format(path=block.path)
    code.write_text(prologue + "\n" * (block.line - 2) + block.text, encoding="utf-8")
    return ["bash", "--noprofile", "--norc", "-eo", "pipefail", str(code)]


def environment(args: argparse.Namespace, sandbox: Path) -> Dict[str, str]:
    # The emulated PC, whatever the shell that started the tests chose.
    env = {key: value for key, value in os.environ.items()
           if key not in ("KORLIX_PLATFORM", "KORLIX_HOST_PORTS", "KORLIX_EDITION")}
    env.update(HOME=str(sandbox), LC_ALL="C.UTF-8", PYTHONDONTWRITEBYTECODE="1")
    if args.programs:
        # This build's korlix and korlix-a first, then the system's own tools.
        env["PATH"] = os.pathsep.join([args.programs, "/usr/sbin", "/usr/bin", "/sbin", "/bin"])
    return env


def prepare_sandbox(root: Path, sandbox: Path) -> None:
    """A fresh directory with the files the examples print."""
    shutil.rmtree(sandbox, ignore_errors=True)
    sandbox.mkdir(parents=True)
    for name in ("report.txt", "notes.txt"):
        shutil.copyfile(root / "examples" / "hello.txt", sandbox / name)


def find_example(root: Path, name: str) -> Block:
    block = examples(root).get(name)
    if block is None:
        raise DocError(f"no example is named {name!r}")
    return block


def run(args: argparse.Namespace, root: Path = ROOT) -> int:
    block = find_example(root, args.name)
    sandbox = Path(args.sandbox or tempfile.mkdtemp(prefix="korlix-doc-"))
    env = environment(args, sandbox)
    missing = [p for p in block.attrs.get("needs", "").split(",") if p and shutil.which(p, path=env["PATH"]) is None]
    if missing:
        print(f"{block.where}: skipped: {', '.join(missing)} not installed")
        return SKIPPED
    prepare_sandbox(root, sandbox)
    done = subprocess.run(command_for(block, args, sandbox), cwd=sandbox, env=env,
                          stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True,
                          errors="replace")
    expected_status = int(block.attrs.get("status") or 0)
    fault = None
    if done.returncode != expected_status:
        fault = f"exit status {done.returncode}, expected {expected_status}"
    elif block.output is not None:
        line = missing_output(block.output.text, done.stdout)
        if line is not None:
            fault = f"missing output line {line!r} (the block at {block.output.where})"
    if fault is None:
        print(f"{block.where}: {block.lang} example {block.name!r}: OK")
        return 0
    print(f"{block.where}: {block.lang} example {block.name!r}: {fault}")
    print("--- standard output\n" + done.stdout + "--- standard error\n" + done.stderr, end="")
    return 1


def main(argv: Optional[List[str]] = None) -> int:
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--root", type=Path, default=ROOT, help="the repository (default: this script's)")
    commands = parser.add_subparsers(dest="command", required=True)
    commands.add_parser("lint")
    generating = commands.add_parser("generate")
    generating.add_argument("out", type=Path)
    running = commands.add_parser("run")
    running.add_argument("name")
    running.add_argument("--program", help="the compiled example")
    running.add_argument("--programs", help="the directory of korlix and korlix-a, first on PATH")
    running.add_argument("--python", help="the python3 that runs Python examples")
    running.add_argument("--sandbox", help="the directory to run in (made afresh)")
    extracting = commands.add_parser("extract")
    extracting.add_argument("name")
    args = parser.parse_args(argv)
    root = args.root.resolve()
    try:
        if args.command == "lint":
            problems = lint(root)
            print("\n".join(problems) if problems else "the documents keep their rules")
            return 1 if problems else 0
        if args.command == "generate":
            generate(args.out, root)
            return 0
        if args.command == "run":
            return run(args, root)
        sys.stdout.write(find_example(root, args.name).text)
        return 0
    except DocError as error:
        print(f"doc_examples: {error}", file=sys.stderr)
        return 2


if __name__ == "__main__":
    sys.exit(main())
