#!/usr/bin/env python3
"""Packs bandcount.html: the page's markup, styles and scripts, the worker's
script (Emscripten's glue with csv.js and worker.js after it), the
WebAssembly module (base64) and the example data file into one file that
needs nothing beside it."""

import argparse
import base64
import pathlib
import sys


def embedded_script(text, name):
    # Inside <script> only "</script" (any case) can end the element early.
    if "</script" in text.lower():
        sys.exit(f"assemble_page.py: {name} holds '</script' and cannot be embedded as it is")
    return text


# In the order they build on one another.
page_scripts = ("csv.js", "heatmap.js", "heatmap_view.js", "worker_client.js", "pop_list.js", "page.js")


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--source", required=True, type=pathlib.Path, help="the web/ folder")
    parser.add_argument("--glue", required=True, type=pathlib.Path)
    parser.add_argument("--wasm", required=True, type=pathlib.Path)
    parser.add_argument("--example", required=True, type=pathlib.Path)
    parser.add_argument("--version", required=True)
    parser.add_argument("--output", required=True, type=pathlib.Path)
    args = parser.parse_args()

    def source(name):
        return (args.source / name).read_text(encoding="utf-8")

    worker = embedded_script(
        "\n".join((args.glue.read_text(encoding="utf-8"), source("csv.js"), source("worker.js"))), "the worker")
    wasm = base64.b64encode(args.wasm.read_bytes()).decode("ascii")
    scripts = "".join(
        f"<script>\n{embedded_script(source(name), name)}</script>\n" for name in page_scripts)
    page = source("page.html")
    for marker, text in (
        ("@VERSION@", args.version),
        ("<!-- styles -->", f"<style>\n{source('page.css')}</style>"),
        ("<!-- worker -->", f'<script type="text/plain" id="worker-source">\n{worker}</script>'),
        ("<!-- module -->", f'<script type="application/octet-stream" id="module-base64">{wasm}</script>'),
        ("<!-- example -->", '<script type="text/plain" id="example-data">'
                             f"{embedded_script(args.example.read_text(encoding='utf-8'), 'the example')}</script>"),
        ("<!-- scripts -->", scripts),
    ):
        if marker not in page:
            sys.exit(f"assemble_page.py: page.html lacks {marker}")
        page = page.replace(marker, text)
    temporary = args.output.with_name(args.output.name + ".tmp")
    temporary.write_text(page, encoding="utf-8", newline="\n")
    temporary.replace(args.output)


if __name__ == "__main__":
    main()
