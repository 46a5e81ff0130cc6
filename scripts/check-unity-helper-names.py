#!/usr/bin/env python3
"""Reports file-local functions of one name defined by two test files of one unity unit.

The test files of a unit are compiled as one translation unit. Two helpers of one name and
the same parameters fail to build, but two of one name and other parameters (each file's own
helper in an anonymous namespace, or `static`) become overloads of each other: the build says
nothing, and a call may reach the other file's helper. Each line of MANIFEST is a unit's
name, a tab and a file of it; the exit status is 1 when a name is defined in two files of
one unit, each such name listed with its files.

Usage: check-unity-helper-names.py MANIFEST
"""

import re
import sys
from collections import defaultdict

# A comment, a raw or plain string literal, or a character literal (not a digit separator).
_LITERAL = re.compile(
    r'//[^\n]*'
    r'|/\*.*?\*/'
    r'|(?:\bu8|\bu|\bU|\bL)?R"(?P<delim>[^()\\\s]{0,16})\(.*?\)(?P=delim)"'
    r'|(?:\bu8|\bu|\bU|\bL)?"(?:\\.|[^"\\\n])*"'
    r"|(?<![0-9A-Za-z_])(?:u8|u|U|L)?'(?:\\.|[^'\\\n])+'",
    re.DOTALL)
_DIRECTIVE = re.compile(r'^[ \t]*#(?:[^\n]*\\\n)*[^\n]*', re.MULTILINE)
_IDENTIFIER_BEFORE = re.compile(r'(~?[A-Za-z_]\w*)\s*$')
_TYPE_KEYWORD = re.compile(r'\b(?:class|struct|union|enum)\b')
_OVERLOADED_ON_PURPOSE = {'PrintTo', 'if', 'for', 'while', 'switch', 'return'}


def blanked(text):
    """The source without comments, literals or preprocessor lines, line breaks kept."""
    keep_lines = lambda match: re.sub(r'[^\n]', ' ', match.group(0))
    text = _LITERAL.sub(lambda m: keep_lines(m) if m.group(0).startswith(('//', '/*')) else '""', text)
    return _DIRECTIVE.sub(keep_lines, text)


def defined_name(head):
    """The name a namespace-scope head ending before `{` defines as a function, or None."""
    head = head.strip()
    if not head or _TYPE_KEYWORD.search(head.split('(', 1)[0]):
        return None
    parens = angles = 0
    for index, char in enumerate(head):
        if char == '<' and parens == 0:
            angles += 1
        elif char == '>' and parens == 0 and angles > 0:
            angles -= 1
        elif char == '=' and parens == 0 and angles == 0:
            return None  # a variable's initialiser: a lambda, a table
        elif char == '(' and angles == 0:
            if parens == 0:
                found = _IDENTIFIER_BEFORE.search(head[:index])
                if not found:
                    return None
                name = found.group(1)
                before = head[:found.start()].rstrip()
                # A qualified name defines a member or another namespace's function; an
                # all-capital one is a macro (TEST, MATCHER). Operators and googletest's
                # PrintTo are overloads on purpose, each for its own file's type.
                if before.endswith('::') or before.endswith('operator') or name in _OVERLOADED_ON_PURPOSE:
                    return None
                if re.fullmatch(r'[A-Z0-9_]+', name):
                    return None
                return name
            parens += 1
        elif char == ')':
            parens -= 1
    return None


def local_functions(text):
    """Names of the functions the file defines in an anonymous namespace, or `static` at
    namespace scope: the helpers that are its own."""
    text = blanked(text)
    names = set()
    scopes = []  # per open brace: 'anonymous', 'namespace' or 'other'
    head_start = 0
    for index, char in enumerate(text):
        if char in ';':
            head_start = index + 1
        elif char == '{':
            head = text[head_start:index]
            if all(scope != 'other' for scope in scopes):
                if re.search(r'\bnamespace\s*$', head):
                    scopes.append('anonymous')
                elif re.search(r'\bnamespace\s+[\w:]+\s*$', head) or re.search(r'\bextern\s*""\s*$', head):
                    scopes.append('namespace')
                else:
                    name = defined_name(re.sub(r'^\s*template\s*<[^{;]*?>\s*(?=[A-Za-z_])', '', head.strip()))
                    is_static = re.match(r'\s*(?:template\s*<.*?>\s*)?(?:\[\[[^\]]*\]\]\s*)?static\b', head,
                                         re.DOTALL)
                    if name and ('anonymous' in scopes or is_static):
                        names.add(name)
                    scopes.append('other')
            else:
                scopes.append('other')
            head_start = index + 1
        elif char == '}':
            if scopes:
                scopes.pop()
            head_start = index + 1
    return names


def clashes(units):
    """{unit: {name: [files]}} for every name defined in more than one file of a unit."""
    found = {}
    for unit, files in units.items():
        owners = defaultdict(list)
        for path in files:
            with open(path, encoding='utf-8') as source:
                for name in local_functions(source.read()):
                    owners[name].append(path)
        shared = {name: paths for name, paths in owners.items() if len(paths) > 1}
        if shared:
            found[unit] = shared
    return found


def main(arguments):
    if len(arguments) != 2:
        print(__doc__.strip().splitlines()[-1], file=sys.stderr)
        return 2
    units = defaultdict(list)
    with open(arguments[1], encoding='utf-8') as manifest:
        for line in manifest:
            if line.strip():
                unit, path = line.rstrip('\n').split('\t', 1)
                units[unit].append(path)
    found = clashes(units)
    for unit, shared in sorted(found.items()):
        for name, paths in sorted(shared.items()):
            print(f"unit {unit}: {name}() is a helper of each of " + ", ".join(sorted(paths)) +
                  "; give each its own name, or move one both use into a header of the folder")
    return 1 if found else 0


if __name__ == '__main__':
    sys.exit(main(sys.argv))
