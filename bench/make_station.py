#!/usr/bin/env python3
"""Makes a station directory for the benchmarks.

make_station.py DIR messages N      N small messages, area DATA, limit 999
make_station.py DIR huge MEGABYTES  a few messages whose bodies run far past the cap
make_station.py DIR long MEGABYTES  messages of five 40,000-byte lines each (a bad radio link):
                                    every line is cut and its end set aside in the reject file
"""
import os
import sys


def write_setup(directory):
    os.makedirs(os.path.join(directory, "MSG", "DATA"), exist_ok=True)
    with open(os.path.join(directory, "HALDREN.CFG"), "wb") as setup:
        setup.write(b"QB1BBS\r\nx\r\nx\r\nx\r\nx\r\nDATA MSG\\DATA\\\r\n1000\r\n")


def header(number):
    return (b"From    : QB%dAB QB1BBS\r\n" % (number % 1000) + b"To      : ALL\r\n"
            b"Date    : 14 Mar 94 12:05\r\n" + b"Msgid   : %d_QB1BBS\r\n" % number +
            b"Subject : Bulletin number %d\r\n" % number + b"Path    : QB1BBS\r\n")


def small_messages(directory, count):
    body = b"A few lines of bulletin text for the benchmark.\r\n" * 3 + b"73\r\n"
    with open(os.path.join(directory, "VORTANE.MSG"), "wb") as capture:
        for number in range(count):
            capture.write(header(number) + body)


def huge_messages(directory, megabytes):
    line = b"x" * 98 + b"\r\n"
    block = line * 10000  # about 1 MB
    per_message = max(1, megabytes // 4)
    with open(os.path.join(directory, "VORTANE.MSG"), "wb") as capture:
        written = 0
        number = 0
        while written < megabytes:
            capture.write(header(number))
            for _ in range(min(per_message, megabytes - written)):
                capture.write(block)
                written += 1
            number += 1


def long_lines(directory, megabytes):
    line = b"y" * 40000 + b"\r\n"
    body = line * 5
    with open(os.path.join(directory, "VORTANE.MSG"), "wb") as capture:
        number = 0
        while number * len(body) < megabytes * 1000000:
            capture.write(header(number) + body)
            number += 1


def main():
    directory, kind, amount = sys.argv[1], sys.argv[2], int(sys.argv[3])
    write_setup(directory)
    if kind == "messages":
        small_messages(directory, amount)
    elif kind == "long":
        long_lines(directory, amount)
    else:
        huge_messages(directory, amount)


if __name__ == "__main__":
    main()
