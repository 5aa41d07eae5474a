#!/usr/bin/env python3
"""clang-tidy on the given files of a build tree, with the checks, header
filter and options of .clang-tidy; prints the findings, exits 1 on any.

Nearly all of a run goes into parsing and matching the headers a file
includes (Qt, the standard library, GoogleTest), the same for every test of
a folder. So the sources of different programs (a test, a benchmark, a
tool's main), compiled with the same flags, are checked several at a time:
one translation unit that includes them in turn. That finds what checking
each alone finds: no such file can call into another (they belong to
different programs), so the checks that look across functions see the same
code; the header filter is widened to the files themselves. Kept alone:
the sources of libraries, whose files call each other, and a file that
defines a macro, which would reach the files after it. Files that cannot
share a unit (the same helper name in two of them) show as compile errors:
those are checked alone, the others together again.

The build tree needs CMake's file API reply for its targets (configure_tree
in common.sh asks for it).

Usage: tidy_units.py --build DIR --config .clang-tidy --jobs N --log FILE
                     [--extra-arg=ARG...] FILE...
"""

import argparse
import concurrent.futures
import glob
import json
import os
import re
import shlex
import subprocess
import sys
import time

# Macros of the project's own, which a test target may define for its file
# alone (the program it starts, say). Files with and without one may share a
# unit where none of the others and no header names it; every other macro
# must be the same for all files of a unit.
PROJECT_MACRO = re.compile(r"KORVANE_\w+")
COMPILE_ERROR = re.compile(r"^(.+?):\d+:\d+: error: .*\[clang-diagnostic-error\]$")
FINDING = re.compile(r"^(.+?):\d+:\d+: (warning|error): .*\[[\w.,-]+\]$")
MOST_A_UNIT = 8


class Source:
    """A file of compile_commands.json, its flags apart, and its program."""

    def __init__(self, raw, programs):
        self.directory = raw["directory"]
        self.file = os.path.normpath(os.path.join(self.directory, raw["file"]))
        args = raw["arguments"] if "arguments" in raw else shlex.split(raw["command"])
        self.compiler, self.includes, self.generated, self.defines, self.other = args[0], [], [], {}, []
        i = 1
        while i < len(args):
            arg = args[i]
            if arg in ("-o", "-c"):
                i += 2
                continue
            if arg in ("-I", "-D"):
                arg, i = arg + args[i + 1], i + 1
            if os.path.normpath(os.path.join(self.directory, arg)) == self.file:
                pass
            elif arg.startswith("-I"):
                path = os.path.normpath(os.path.join(self.directory, arg[2:]))
                # moc's output for one target, and nothing else.
                if path.endswith("_autogen/include"):
                    self.generated.append(path)
                elif path not in self.includes:
                    self.includes.append(path)
            elif arg.startswith("-D"):
                name, _, value = arg[2:].partition("=")
                self.defines[name] = value
            else:
                self.other.append(arg)
            i += 1
        self.programs = programs.get(self.file, {"libraries": True})
        with open(self.file, encoding="utf-8", errors="replace") as text:
            self.text = text.read()
        self.shares = "libraries" not in self.programs and not re.search(r"^\s*#\s*define\b", self.text, re.M)

    def names(self, macro):
        return re.search(r"\b%s\b" % re.escape(macro), self.text) is not None


class Unit:
    def __init__(self, sources):
        self.sources = sources

    def accepts(self, source, header_macros):
        first = self.sources[0]
        if not (source.shares and first.shares and len(self.sources) < MOST_A_UNIT):
            return False
        if (source.directory, source.compiler, source.includes, source.other) != (
                first.directory, first.compiler, first.includes, first.other):
            return False
        for other in self.sources:
            if source.programs & other.programs:
                return False
            for name in set(source.defines) | set(other.defines):
                if name in source.defines and name in other.defines:
                    if source.defines[name] != other.defines[name]:
                        return False
                    continue
                lacking = other if name in source.defines else source
                if not PROJECT_MACRO.fullmatch(name) or name in header_macros or lacking.names(name):
                    return False
        return True

    def command(self, path):
        first = self.sources[0]
        includes, defines = list(first.includes), {}
        for source in self.sources:
            includes += [i for i in source.generated if i not in includes]
            defines.update(source.defines)
        flags = [first.compiler] + ["-I" + i for i in includes]
        flags += ["-D%s=%s" % (k, v) if v else "-D" + k for k, v in sorted(defines.items())]
        return shlex.join(flags + first.other + ["-c", path])


def programs_of(build):
    """Each source's executables, by CMake's file API; "libraries" for a
    source that a library compiles."""
    replies = sorted(glob.glob(os.path.join(build, ".cmake/api/v1/reply/index-*.json")))
    if not replies:
        sys.exit("no CMake file API reply in %s (configure it with configure_tree)" % build)
    reply = os.path.dirname(replies[-1])
    with open(replies[-1], encoding="utf-8") as index:
        model = json.load(index)["reply"]["codemodel-v2"]["jsonFile"]
    with open(os.path.join(reply, model), encoding="utf-8") as codemodel:
        codemodel = json.load(codemodel)
    source_dir = codemodel["paths"]["source"]
    programs = {}
    for target in codemodel["configurations"][0]["targets"]:
        with open(os.path.join(reply, target["jsonFile"]), encoding="utf-8") as details:
            details = json.load(details)
        owner = details["name"] if details["type"] == "EXECUTABLE" else "libraries"
        for source in details.get("sources", []):
            path = os.path.normpath(os.path.join(source_dir, source["path"]))
            programs.setdefault(path, set()).add(owner)
    return programs


def header_macros_of(root):
    """The project macros that some tracked header names."""
    listed = subprocess.run(["git", "-C", root, "ls-files", "*.h"], capture_output=True, text=True, check=True)
    names = set()
    for path in listed.stdout.split():
        with open(os.path.join(root, path), encoding="utf-8", errors="replace") as header:
            names.update(PROJECT_MACRO.findall(header.read()))
    return names


def check(unit, number, options):
    """One run of clang-tidy: (unit, output lines, files with compile errors)."""
    if len(unit.sources) == 1:
        source = unit.sources[0].file
        command = ["clang-tidy", "-p", options.build]
    else:
        folder = os.path.join(options.build, "tidy-units", str(number))
        os.makedirs(folder, exist_ok=True)
        source = os.path.join(folder, "unit.cpp")
        with open(source, "w", encoding="utf-8") as out:
            for member in unit.sources:
                out.write('#include "%s"  // NOLINT(bugprone-suspicious-include)\n' % member.file)
        with open(os.path.join(folder, "compile_commands.json"), "w", encoding="utf-8") as out:
            json.dump([{"directory": unit.sources[0].directory, "file": source, "command": unit.command(source)}], out)
        files = "|".join(re.escape(member.file) for member in unit.sources)
        command = ["clang-tidy", "-p", folder, "--header-filter=(%s)|^(%s)$" % (options.header_filter, files)]
    command += ["--quiet", "--config-file=" + options.config] + ["--extra-arg=" + a for a in options.extra_arg]
    done = subprocess.run(command + [source], capture_output=True, text=True, errors="replace")
    lines = (done.stdout + done.stderr).splitlines()
    if done.returncode != 0 and not any(map(FINDING.match, lines)):
        lines.append("%s:1:1: error: clang-tidy ended with status %d [clang-tidy]" % (source, done.returncode))
    return unit, lines, {m.group(1) for m in map(COMPILE_ERROR.match, lines) if m}


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", required=True)
    parser.add_argument("--config", required=True)
    parser.add_argument("--jobs", type=int, default=os.cpu_count())
    parser.add_argument("--log", required=True)
    parser.add_argument("--extra-arg", action="append", default=[])
    parser.add_argument("files", nargs="+")
    options = parser.parse_args()
    options.build = os.path.abspath(options.build)
    options.config = os.path.abspath(options.config)
    with open(options.config, encoding="utf-8") as config:
        options.header_filter = re.search(r"^HeaderFilterRegex:\s*'(.*)'\s*$", config.read(), re.M).group(1)
    started = time.monotonic()

    programs = programs_of(options.build)
    with open(os.path.join(options.build, "compile_commands.json"), encoding="utf-8") as database:
        entries = {}
        for raw in json.load(database):
            entries.setdefault(os.path.normpath(os.path.join(raw["directory"], raw["file"])), raw)
    wanted = sorted({os.path.normpath(f) for f in options.files})
    missing = [f for f in wanted if f not in entries]
    if missing:
        sys.exit("not in %s/compile_commands.json: %s" % (options.build, " ".join(missing)))
    header_macros = header_macros_of(os.path.dirname(options.config))
    pending = []
    for source in (Source(entries[f], programs) for f in wanted):
        unit = next((u for u in pending if u.accepts(source, header_macros)), None)
        if unit:
            unit.sources.append(source)
        else:
            pending.append(Unit([source]))

    findings, runs, log = set(), 0, []
    with concurrent.futures.ThreadPoolExecutor(max_workers=max(1, options.jobs)) as pool:
        running = set()
        while pending or running:
            # The biggest first, so that no long run starts last.
            pending.sort(key=lambda u: sum(len(s.text) for s in u.sources) * (1 + 4 * (len(u.sources) > 1)))
            while pending and len(running) < options.jobs:
                runs += 1
                running.add(pool.submit(check, pending.pop(), runs, options))
            finished, running = concurrent.futures.wait(running, return_when=concurrent.futures.FIRST_COMPLETED)
            for future in finished:
                unit, lines, errors = future.result()
                log += ["=== " + " ".join(s.file for s in unit.sources)] + lines
                if errors and len(unit.sources) > 1:
                    alone = [s for s in unit.sources if s.file in errors] or unit.sources
                    pending += [Unit([s]) for s in alone]
                    rest = [s for s in unit.sources if s not in alone]
                    if rest:
                        pending.append(Unit(rest))
                    continue
                findings.update(line for line in lines if FINDING.match(line))
    with open(options.log, "w", encoding="utf-8") as out:
        out.write("\n".join(log) + "\n")
    for line in sorted(findings):
        print(line)
    print("clang-tidy: %d files of %s %s (%d runs, %d s)" % (
        len(wanted), options.build, "with findings" if findings else "clean", runs, time.monotonic() - started))
    return 1 if findings else 0


if __name__ == "__main__":
    sys.exit(main())
