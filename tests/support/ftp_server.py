#!/usr/bin/python3
"""FTP servers for the tests, on 127.0.0.1 and a port the system picks; the first line written is "PORT n".

  ftp_server.py real ROOT USER PASSWORD
      pyftpdlib serving ROOT to USER (with write rights).
  ftp_server.py vsftpd ROOT
      vsftpd in the foreground as the launching user, anonymous with upload, folder making and
      overwriting into ROOT (the login starts in ROOT, which the server reports by its full path).
  ftp_server.py fake MODE LOG
      a scripted server that writes every command line it receives (as a Python repr) to LOG and answers
      by MODE:
        plain     an ordinary server: login, one file and one folder
        proxy     a proxy and a server on one connection: every USER is answered 331, every PASS 230
        silent    logs in, then never answers PWD or LIST again
        hostile   lists names that are unsafe to show or send back, beside one ordinary file
        endless   the listing never ends
        longline  the greeting is a single line of 9000 characters
        mute      takes the connection and never greets
        overflow  the listing holds a size no 64-bit number can hold
        bigreply  PWD answers with a line over 8 KiB; sizes overflow in SIZE and the passive reply
        tree      like plain, but CWD and CDUP move a current path PWD reports, and every folder lists the
                  file and the folder again, so the tree never ends
        loop      like tree, but PWD always reports "/": the folder is its own child
        locked    like tree, but folders list a.txt, locked.txt and z.txt, and DELE locked.txt is refused
        hostiletree  like tree, but folders list the hostile names beside one ordinary file
        halfretr  like tree, but RETR sends 100 bytes and then fails the transfer
  In the tree modes RETR of NAME sends the text "data of NAME".
"""
import os
import socket
import sys
import threading
import time


def serve_real(root, user, password):
    from pyftpdlib.authorizers import DummyAuthorizer
    from pyftpdlib.handlers import FTPHandler
    from pyftpdlib.servers import FTPServer
    import logging
    logging.basicConfig(level=logging.ERROR)
    authorizer = DummyAuthorizer()
    authorizer.add_user(user, password, root, perm="elradfmwMT")
    handler = FTPHandler
    handler.authorizer = authorizer
    handler.auth_failed_timeout = 0.1
    server = FTPServer(("127.0.0.1", 0), handler)
    print("PORT %d" % server.socket.getsockname()[1], flush=True)
    server.serve_forever()


HOSTILE_NAMES = ["../x", "a/b", "x\r\nDELE y", ".", "..", "bell\x07name"]


TREE_MODES = ("tree", "loop", "locked", "hostiletree", "halfretr")


def listing_lines(mode):
    line = "-rw-r--r--   1 owner    group        %s Jan 05 10:20 %s\r\n"
    if mode == "locked":
        return "".join(line % (10, n) for n in ("a.txt", "locked.txt", "z.txt")).encode()
    if mode in ("hostile", "hostiletree"):
        out = [line % (10, n) for n in HOSTILE_NAMES]
        out.append(line % (10, "ok.txt"))
        out.append("drwxr-xr-x   2 owner    group         0 Jan 05 10:20 ..\r\n")
        return "".join(out).encode()
    if mode == "overflow":
        return (line % ("99999999999999999999999", "big.bin")).encode()
    return (line % (1234, "file.txt") + "drwxr-xr-x   2 owner    group      4096 Feb 10  2021 folder\r\n").encode()


def handle(conn, mode, log):
    f = conn.makefile("rb")

    def say(text):
        conn.sendall(text.encode() if isinstance(text, str) else text)

    if mode == "mute":
        time.sleep(60)
        return
    if mode == "longline":
        say("220 " + "x" * 9000 + "\r\n")
        time.sleep(5)
        return
    say("220 fake ready\r\n")
    passive = None
    cwd = []
    while True:
        raw = f.readline()
        if not raw:
            return
        log.write(repr(raw.decode("utf-8", "replace").rstrip("\r\n")) + "\n")
        log.flush()
        line = raw.decode("utf-8", "replace").rstrip("\r\n")
        verb = line.split(" ", 1)[0].upper()
        if verb == "USER":
            say("331 password please\r\n")
        elif verb == "PASS":
            say("230 logged in\r\n")
        elif verb in ("OPTS", "TYPE"):
            say("200 ok\r\n")
        elif verb == "PWD":
            if mode == "silent":
                continue
            if mode == "bigreply":
                say('257 "/' + "y" * 9000 + '"\r\n')
                continue
            if mode in TREE_MODES and mode != "loop":
                say('257 "/%s" is current\r\n' % "/".join(cwd))
                continue
            say('257 "/" is current\r\n')
        elif verb == "CWD" and mode in TREE_MODES:
            cwd.append(line.split(" ", 1)[1] if " " in line else "")
            say("250 ok\r\n")
        elif verb == "CDUP" and mode in TREE_MODES:
            if not cwd:
                say("550 at the top\r\n")
                continue
            cwd.pop()
            say("250 ok\r\n")
        elif verb == "DELE" and mode == "locked" and line.endswith(" locked.txt"):
            say("550 permission denied\r\n")
        elif verb in ("CWD", "CDUP", "DELE", "MKD", "RMD"):
            say("250 ok\r\n")
        elif verb == "RNFR":
            say("350 ready for RNTO\r\n")
        elif verb == "RNTO":
            say("250 renamed\r\n")
        elif verb == "SIZE":
            say("213 99999999999999999999999\r\n" if mode == "bigreply" else "213 1234\r\n")
        elif verb == "EPSV":
            if mode == "bigreply":
                say("229 Entering extended passive mode (|||99999999999999999999|)\r\n")
                continue
            passive = socket.socket()
            passive.bind(("127.0.0.1", 0))
            passive.listen(1)
            say("229 Entering extended passive mode (|||%d|)\r\n" % passive.getsockname()[1])
        elif verb in ("LIST", "NLST"):
            if mode == "silent":
                continue
            if passive is None:
                say("425 no data connection\r\n")
                continue
            say("150 here it comes\r\n")
            data, _ = passive.accept()
            passive.close()
            passive = None
            try:
                if mode == "endless":
                    # One entry and a long line of no known style, over and over.
                    chunk = ("-rw-r--r-- 1 o g 1 Jan 05 10:20 endless\r\n" + "z" * 7000 + "\r\n").encode() * 20
                    while True:
                        data.sendall(chunk)
                elif verb == "NLST":
                    names = HOSTILE_NAMES + ["ok.txt"] if mode == "hostile" else ["file.txt", "folder"]
                    data.sendall("".join(n + "\r\n" for n in names).encode())
                else:
                    data.sendall(listing_lines(mode))
            except OSError:
                say("426 aborted\r\n")
                continue
            finally:
                data.close()
            say("226 done\r\n")
        elif verb == "RETR" and mode in TREE_MODES:
            if passive is None:
                say("425 no data connection\r\n")
                continue
            say("150 sending\r\n")
            data, _ = passive.accept()
            passive.close()
            passive = None
            name = line.split(" ", 1)[1] if " " in line else ""
            if mode == "halfretr":
                data.sendall(b"h" * 100)
                data.close()
                say("426 connection lost\r\n")
                continue
            data.sendall(("data of " + name).encode())
            data.close()
            say("226 done\r\n")
        elif verb == "ABOR":
            say("226 abort done\r\n")
        elif verb == "NOOP":
            say("200 ok\r\n")
        elif verb == "QUIT":
            say("221 bye\r\n")
            return
        else:
            say("502 not here\r\n")


def serve_fake(mode, log_path):
    log = open(log_path, "a")
    listener = socket.socket()
    listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    listener.bind(("127.0.0.1", 0))
    listener.listen(5)
    print("PORT %d" % listener.getsockname()[1], flush=True)
    while True:
        conn, _ = listener.accept()

        def run(c=conn):
            try:
                handle(c, mode, log)
            except OSError:
                pass
            finally:
                c.close()

        threading.Thread(target=run, daemon=True).start()


VSFTPD = "/usr/sbin/vsftpd"


def serve_vsftpd(root):
    import ctypes
    import shutil
    import signal
    import subprocess
    import tempfile
    probe = socket.socket()
    probe.bind(("127.0.0.1", 0))
    port = probe.getsockname()[1]
    probe.close()
    work = tempfile.mkdtemp(prefix="kestrova-vsftpd-")
    empty = os.path.join(work, "empty")
    os.mkdir(empty)
    conf = os.path.join(work, "vsftpd.conf")
    with open(conf, "w") as f:
        f.write("\n".join([
            "listen=YES", "listen_ipv6=NO", "listen_address=127.0.0.1", "listen_port=%d" % port,
            "background=NO", "run_as_launching_user=YES", "anonymous_enable=YES", "local_enable=NO",
            "no_anon_password=YES", "anon_root=%s" % root, "write_enable=YES", "anon_upload_enable=YES",
            "anon_mkdir_write_enable=YES", "anon_other_write_enable=YES", "anon_umask=022",
            "seccomp_sandbox=NO", "secure_chroot_dir=%s" % empty, "pasv_address=127.0.0.1",
            "xferlog_enable=NO", ""]))
    libc = ctypes.CDLL(None)

    def die_with_us():
        libc.prctl(1, signal.SIGKILL)  # PR_SET_PDEATHSIG

    child = subprocess.Popen([VSFTPD, conf], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                             preexec_fn=die_with_us)
    deadline = time.time() + 10
    while time.time() < deadline and child.poll() is None:
        try:
            socket.create_connection(("127.0.0.1", port), timeout=1).close()
            break
        except OSError:
            time.sleep(0.05)
    shutil.rmtree(work, ignore_errors=True)
    if child.poll() is not None:
        sys.exit(1)
    print("PORT %d" % port, flush=True)
    child.wait()


if __name__ == "__main__":
    # The test that started us may die without stopping us: end with it.
    parent = os.getppid()

    def watch():
        while os.getppid() == parent:
            time.sleep(0.5)
        os._exit(0)

    threading.Thread(target=watch, daemon=True).start()
    if sys.argv[1] == "real":
        serve_real(sys.argv[2], sys.argv[3], sys.argv[4])
    elif sys.argv[1] == "vsftpd":
        serve_vsftpd(sys.argv[2])
    else:
        serve_fake(sys.argv[2], sys.argv[3])
