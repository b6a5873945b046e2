#!/usr/bin/env python3
"""Compiles every product source (syntax only) as the build compiles it, with
more flags: product_sources.py compile_commands.json source_dir [flag...].
A flag -I<dir> goes before the build's own include directories; with
--including=HEADER only the sources that include HEADER (themselves or
through a header of the tree) are compiled. Prints each source that fails
with its messages; the status is the number of failures."""
import concurrent.futures
import json
import os
import re
import shlex
import subprocess
import sys

INCLUDE = re.compile(r'^\s*#\s*include\s*[<"]([^>"]+)[>"]', re.M)


def reaches(path, source, header, seen):
    """Whether the file at path includes header, directly or through files of the tree."""
    if path in seen or not os.path.isfile(path):
        return False
    seen.add(path)
    for name in INCLUDE.findall(open(path, errors='replace').read()):
        if os.path.basename(name) == header:
            return True
        if reaches(os.path.join(source, name), source, header, seen):
            return True
    return False

PRODUCT = ('installer', 'state', 'system', 'ace', 'script', 'toolkit', 'resources')


def main():
    database, source = sys.argv[1], sys.argv[2].rstrip('/') + '/'
    extra = [f for f in sys.argv[3:] if not f.startswith('--including=')]
    wanted = [f.split('=', 1)[1] for f in sys.argv[3:] if f.startswith('--including=')]
    includes = [f for f in extra if f.startswith('-I')]
    others = [f for f in extra if not f.startswith('-I')]
    jobs, seen = [], set()
    for entry in json.load(open(database)):
        path = entry['file']
        if not path.startswith(source) or path in seen:
            continue
        if path[len(source):].split('/')[0] not in PRODUCT:
            continue
        seen.add(path)
        if wanted and not reaches(path, source, wanted[0], set()):
            continue
        args = entry.get('arguments') or shlex.split(entry['command'])
        command, skip = [args[0]] + includes, False
        for arg in args[1:]:
            if skip:
                skip = False
            elif arg in ('-o', '-MF', '-MT', '-MQ'):
                skip = True
            elif arg not in ('-c', '-MD', '-MMD') and arg != path:
                command.append(arg)
        jobs.append((path[len(source):], command + others + ['-fsyntax-only', path], entry['directory']))

    def run(job):
        name, command, directory = job
        done = subprocess.run(command, cwd=directory, capture_output=True, text=True)
        return name, done.returncode, done.stderr

    failures = 0
    with concurrent.futures.ThreadPoolExecutor(4) as pool:
        for name, status, messages in pool.map(run, jobs):
            if status != 0:
                failures += 1
                print(f'{name}:\n{messages}')
    if not jobs:
        print('no product sources in ' + database)
        failures = 1
    sys.exit(min(failures, 100))


main()
