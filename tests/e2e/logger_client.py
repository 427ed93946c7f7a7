#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""A logger's end of the UDP rotator links, as the end-to-end tests use it.

  logger_client.py send PORT DATAGRAM...   each DATAGRAM to 127.0.0.1:PORT
  logger_client.py ask PORT DATAGRAM       send it, print the answer that
                                           comes back on PORT + 1
  logger_client.py send16 / ask16 ...      the same in UTF-16 (little-endian,
                                           no byte-order mark), as Windows
                                           programs' Encoding.Unicode writes
  logger_client.py listen PORT REGEX       print each datagram that arrives
                                           on PORT, one a line, until one
                                           matches REGEX; "listening" on
                                           stderr once bound
  logger_client.py flood PORT ROUNDS       bad datagrams of every kind, many
                                           of them, back to back

Written apart from the program, with nothing but the socket module, the
way the Windows loggers and SDR programs send.
"""
import random
import re
import socket
import sys

HOST = "127.0.0.1"
WAIT_SECONDS = 30


def send(port, datagrams, encoding="utf-8"):
    with socket.socket(socket.AF_INET, socket.SOCK_DGRAM) as s:
        for d in datagrams:
            s.sendto(d.encode(encoding), (HOST, port))


def ask(port, datagram, encoding="utf-8"):
    with socket.socket(socket.AF_INET, socket.SOCK_DGRAM) as answers:
        answers.bind((HOST, port + 1))
        answers.settimeout(WAIT_SECONDS)
        send(port, [datagram], encoding)
        data, _ = answers.recvfrom(65535)
        sys.stdout.write(data.decode("latin-1").replace("\r", "<CR>") + "\n")


def listen(port, pattern):
    wanted = re.compile(pattern)
    with socket.socket(socket.AF_INET, socket.SOCK_DGRAM) as s:
        s.bind((HOST, port))
        s.settimeout(WAIT_SECONDS)
        print("listening", file=sys.stderr, flush=True)
        while True:
            data, _ = s.recvfrom(65535)
            line = data.decode("latin-1")
            print(line, flush=True)
            if wanted.fullmatch(line):
                return


def flood(port, rounds):
    rng = random.Random(18)
    bad = [
        "<PST><AZIMUTH>-10</AZIMUTH></PST>",
        "<PST><AZIMUTH>361</AZIMUTH></PST>",
        "<PST><AZIMUTH>99999</AZIMUTH></PST>",
        "<PST><AZIMUTH>1e2</AZIMUTH></PST>",
        "<PST><AZIMUTH>abc</AZIMUTH></PST>",
        "<PST><AZIMUTH></AZIMUTH></PST>",
        "<PST><AZIMUTH>200</ELEVATION></PST>",
        "<PST><AZIMUTH>200</AZIMUTH>",
        "<PST><ELEVATION>-5</ELEVATION></PST>",
        "<PST><FOO>200</FOO><BAR/></PST>",
        "<N1MMRotor><rotor>HF beam</rotor><goazi>200</goazi></N1MMRotor>",
        "<N1MMRotor><rotor>HF beam</rotor><goazi>-1</goazi></N1MMRotor>",
        "<N1MMRotor><rotor>HF beam</rotor><goazi>400</goazi></N1MMRotor>",
        "<N1MMRotor><rotor>nobody</rotor><goazi>200</goazi></N1MMRotor>",
        "AZIMUTH 200",
        "<PST><AZIMUTH>200</AZIMUTH></PST>" + "x" * 60000,
    ]
    with socket.socket(socket.AF_INET, socket.SOCK_DGRAM) as s:
        for _ in range(rounds):
            for d in bad:
                s.sendto(d.encode("utf-8"), (HOST, port))
            s.sendto(bytes(rng.getrandbits(8) for _ in range(rng.randrange(1, 300))), (HOST, port))
            s.sendto(b"\xff" * 65000, (HOST, port))


def main(argv):
    command, port = argv[1], int(argv[2])
    if command == "send":
        send(port, argv[3:])
    elif command == "ask":
        ask(port, argv[3])
    elif command == "send16":
        send(port, argv[3:], "utf-16-le")
    elif command == "ask16":
        ask(port, argv[3], "utf-16-le")
    elif command == "listen":
        listen(port, argv[3])
    elif command == "flood":
        flood(port, int(argv[3]))
    else:
        sys.exit("logger_client.py: unknown command " + command)


if __name__ == "__main__":
    main(sys.argv)
