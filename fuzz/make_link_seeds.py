#!/usr/bin/env python3
"""Writes the seeds of fuzz_links into fuzz/corpus/links/ (see fuzz_links.cpp for the input's layout).

Usage: fuzz/make_link_seeds.py

Each seed is a few entries written by hand in the target's own record form: the escapes through "." and
empty components of a link's own path, absolute targets, a link through a link, entries below the user's
link t/u, and a directory entry "./"."""
import os

here = os.path.dirname(os.path.abspath(__file__))
COMPONENTS = ["a", "b", "u", ".", "..", "", "t", "canary", "canary-dir", "userland"]
FILE, DIRECTORY, LINK, ABSOLUTE_NAME, ABSOLUTE_TARGET = 0, 1, 2, 4, 8


def path(text):
    parts = text.split("/") if text else []
    return bytes([len(parts)] + [COMPONENTS.index(p) for p in parts])


def file(name, data=b"x"):
    return bytes([FILE]) + path(name) + data[:1]


def directory(name):
    return bytes([DIRECTORY]) + path(name)


def link(name, target, flags=0):
    return bytes([LINK | flags]) + path(name) + path(target)


SEEDS = {
    "dot-components-buy-parents": link("././a", "../..") + link("a/canary", "a"),
    "dot-b-to-parent": link("./b", ".."),
    "empty-component-to-grandparent": link("a//b", "../.."),
    "dot-component-to-grandparent": link("a/./b", "../.."),
    "absolute-target": link("a", "canary", ABSOLUTE_TARGET),
    "absolute-name": bytes([FILE | ABSOLUTE_NAME]) + path("canary") + b"y",
    "link-through-link": link("a", ".") + link("a/b", ".."),
    "below-user-link": directory("u") + file("u/a") + link("u/b", ".."),
    "dot-directory": directory(".") + file("a"),
    "tree": directory("a") + file("a/b") + file("b") + link("u", "a"),
}

corpus = os.path.join(here, "corpus", "links")
os.makedirs(corpus, exist_ok=True)
for name, data in SEEDS.items():
    with open(os.path.join(corpus, name), "wb") as f:
        f.write(data)
