#!/usr/bin/python3
"""A rotator daemon that misbehaves, for the station's tests: it speaks rotctld's protocol on
127.0.0.1:PORT, but in mode "slow" every reply comes 2 s late, and in mode "refuse" every
command after the opening one is answered "RPRT -9" (Hamlib's "command rejected").

usage: misbehaving_rotctld.py PORT slow|refuse
"""
import socket
import sys
import threading
import time

STATE = (b"1\n1\nmin_az=-180.000000\nmax_az=450.000000\nmin_el=0.000000\nmax_el=90.000000\n"
         b"south_zero=0\nrot_type=AzEl\ndone\n")


def serve(conn, mode):
    with conn:
        buffered = b""
        while True:
            data = conn.recv(4096)
            if not data:
                return
            buffered += data
            while b"\n" in buffered:
                line, buffered = buffered.split(b"\n", 1)
                command = line.strip()
                if mode == "slow":
                    time.sleep(2.0)
                if command.endswith(b"dump_state"):
                    reply = STATE
                elif mode == "refuse":
                    reply = b"RPRT -9\n"
                elif command in (b"p", b"\\get_pos"):
                    reply = b"0.00\n0.00\n"
                else:
                    reply = b"RPRT 0\n"
                try:
                    conn.sendall(reply)
                except OSError:
                    return


def main():
    port, mode = int(sys.argv[1]), sys.argv[2]
    server = socket.socket()
    server.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    server.bind(("127.0.0.1", port))
    server.listen()
    while True:
        conn, _ = server.accept()
        threading.Thread(target=serve, args=(conn, mode), daemon=True).start()


if __name__ == "__main__":
    main()
