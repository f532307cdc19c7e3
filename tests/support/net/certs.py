#!/usr/bin/env python3
"""Test certificates made on the spot with the openssl command: a test CA, server certificates signed
by it (valid, expired, for another name, self-signed, with a CRL distribution point) and CRLs.

    certs.py init DIR                      the CA and the standard set (see STANDARD below)
    certs.py leaf DIR NAME [options]       one more certificate DIR/NAME.pem with key DIR/NAME.key
        --dns a,b   --ip a,b               subject alternative names (default: --dns localhost)
        --expired                          valid from two days ago until yesterday
        --not-yet-valid                    valid from tomorrow
        --self-signed                      not signed by the CA
        --crl-url URL                      CRL distribution point (repeat for several, any scheme)
    certs.py ca-copy DIR OUT [--expired]   DIR's CA certificate issued again to OUT under the same
                                           name and key (the copy an older system store keeps);
                                           --expired: valid from two days ago until yesterday
    certs.py revoke DIR NAME               marks DIR/NAME.pem revoked in the CA's database
    certs.py crl DIR OUT [--pem] [--next-update-in S] [--last-update-in S]
                                           a CRL of the CA listing every revoked certificate, DER
                                           unless --pem; its last update S seconds from now (default
                                           0) and its next update S seconds from now (default 86400;
                                           negative for an outdated CRL)

Keys are P-256 so a whole set takes a fraction of a second. Everything stays inside DIR.
"""
import argparse
import datetime
import os
import subprocess
import sys

# Names the standard server certificate answers for: the service host and its www. name, a second
# host for requests that must not carry the service headers, the DNS-over-HTTPS names, and the
# addresses the tests listen on.
STANDARD_DNS = ["localhost", "www.localhost", "other.test", "doh-one.localhost", "doh-two.localhost"]
STANDARD_IP = ["127.0.0.1", "198.18.0.1", "198.18.0.2", "127.0.20.1", "127.0.20.2",
               "127.0.30.1", "127.0.30.2", "127.0.30.3"]


def run(*args, stdin=None):
    result = subprocess.run(["openssl", *args], input=stdin, capture_output=True, text=True)
    if result.returncode != 0:
        sys.exit("openssl %s failed: %s" % (args[0], result.stderr.strip()))


def stamp(moment):
    return moment.strftime("%Y%m%d%H%M%SZ")


def ca_config(folder):
    return f"""[ ca ]
default_ca = test_ca
[ test_ca ]
dir = {folder}
database = {folder}/index.txt
serial = {folder}/serial
crlnumber = {folder}/crlnumber
new_certs_dir = {folder}/issued
certificate = {folder}/ca.pem
private_key = {folder}/ca.key
default_md = sha256
default_crl_days = 1
policy = anything
unique_subject = no
copy_extensions = none
[ anything ]
commonName = supplied
[ req ]
distinguished_name = dn
prompt = no
[ dn ]
CN = placeholder
"""


def init(folder):
    os.makedirs(os.path.join(folder, "issued"), exist_ok=True)
    with open(os.path.join(folder, "ca.cnf"), "w") as f:
        f.write(ca_config(folder))
    open(os.path.join(folder, "index.txt"), "w").close()
    with open(os.path.join(folder, "serial"), "w") as f:
        f.write("1000\n")
    with open(os.path.join(folder, "crlnumber"), "w") as f:
        f.write("01\n")
    key = os.path.join(folder, "ca.key")
    run("ecparam", "-name", "prime256v1", "-genkey", "-noout", "-out", key)
    run("req", "-x509", "-new", "-key", key, "-sha256", "-days", "30", "-subj", "/CN=Norla Test CA",
        "-addext", "basicConstraints=critical,CA:TRUE", "-addext", "keyUsage=critical,keyCertSign,cRLSign",
        "-out", os.path.join(folder, "ca.pem"))
    leaf(folder, "server", STANDARD_DNS, STANDARD_IP)
    leaf(folder, "expired", STANDARD_DNS, STANDARD_IP, expired=True)
    leaf(folder, "wrong-name", ["wrong.test"], [])
    leaf(folder, "self-signed", STANDARD_DNS, STANDARD_IP, self_signed=True)


def leaf(folder, name, dns, ips, expired=False, not_yet_valid=False, self_signed=False, crl_urls=()):
    key = os.path.join(folder, name + ".key")
    pem = os.path.join(folder, name + ".pem")
    run("ecparam", "-name", "prime256v1", "-genkey", "-noout", "-out", key)
    names = ",".join(["DNS:" + d for d in dns] + ["IP:" + i for i in ips])
    extensions = ["basicConstraints=critical,CA:FALSE", "keyUsage=critical,digitalSignature",
                  "extendedKeyUsage=serverAuth"]
    if names:
        extensions.append("subjectAltName=" + names)
    if crl_urls:
        extensions.append("crlDistributionPoints=" + ",".join("URI:" + u for u in crl_urls))
    cn = dns[0] if dns else name
    if self_signed:
        args = ["req", "-x509", "-new", "-key", key, "-sha256", "-days", "30", "-subj", "/CN=" + cn, "-out", pem]
        for e in extensions:
            args += ["-addext", e]
        run(*args)
        return
    csr = os.path.join(folder, name + ".csr")
    run("req", "-new", "-key", key, "-subj", "/CN=" + cn, "-out", csr)
    ext_file = os.path.join(folder, name + ".ext")
    with open(ext_file, "w") as f:
        f.write("[ leaf ]\n" + "\n".join(extensions) + "\n")
    now = datetime.datetime.now(datetime.timezone.utc)
    if expired:
        start, end = now - datetime.timedelta(days=2), now - datetime.timedelta(days=1)
    elif not_yet_valid:
        start, end = now + datetime.timedelta(days=1), now + datetime.timedelta(days=30)
    else:
        start, end = now - datetime.timedelta(hours=1), now + datetime.timedelta(days=30)
    run("ca", "-batch", "-config", os.path.join(folder, "ca.cnf"), "-extfile", ext_file, "-extensions", "leaf",
        "-startdate", stamp(start), "-enddate", stamp(end), "-notext", "-in", csr, "-out", pem)


def ca_copy(folder, out, expired=False):
    key = os.path.join(folder, "ca.key")
    csr = out + ".csr"
    run("req", "-new", "-key", key, "-subj", "/CN=Norla Test CA", "-out", csr)
    ext_file = out + ".ext"
    with open(ext_file, "w") as f:
        f.write("[ root ]\nbasicConstraints=critical,CA:TRUE\nkeyUsage=critical,keyCertSign,cRLSign\n"
                "subjectKeyIdentifier=hash\n")
    now = datetime.datetime.now(datetime.timezone.utc)
    if expired:
        start, end = now - datetime.timedelta(days=2), now - datetime.timedelta(days=1)
    else:
        start, end = now - datetime.timedelta(hours=1), now + datetime.timedelta(days=30)
    run("ca", "-batch", "-config", os.path.join(folder, "ca.cnf"), "-selfsign", "-keyfile", key,
        "-extfile", ext_file, "-extensions", "root", "-startdate", stamp(start), "-enddate", stamp(end),
        "-notext", "-in", csr, "-out", out)
    os.remove(csr)
    os.remove(ext_file)


def revoke(folder, name):
    run("ca", "-config", os.path.join(folder, "ca.cnf"), "-revoke", os.path.join(folder, name + ".pem"))


def crl(folder, out, pem=False, next_update_in=86400, last_update_in=0):
    now = datetime.datetime.now(datetime.timezone.utc)
    staging = out + ".pem.tmp"
    run("ca", "-config", os.path.join(folder, "ca.cnf"), "-gencrl", "-out", staging,
        "-crl_lastupdate", stamp(now + datetime.timedelta(seconds=last_update_in)),
        "-crl_nextupdate", stamp(now + datetime.timedelta(seconds=next_update_in)))
    if pem:
        os.replace(staging, out)
    else:
        run("crl", "-in", staging, "-outform", "DER", "-out", out)
        os.remove(staging)


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    sub = parser.add_subparsers(dest="command", required=True)
    p = sub.add_parser("init")
    p.add_argument("dir")
    p = sub.add_parser("leaf")
    p.add_argument("dir")
    p.add_argument("name")
    p.add_argument("--dns", default="localhost")
    p.add_argument("--ip", default="")
    p.add_argument("--expired", action="store_true")
    p.add_argument("--not-yet-valid", action="store_true")
    p.add_argument("--self-signed", action="store_true")
    p.add_argument("--crl-url", action="append", default=[])
    p = sub.add_parser("ca-copy")
    p.add_argument("dir")
    p.add_argument("out")
    p.add_argument("--expired", action="store_true")
    p = sub.add_parser("revoke")
    p.add_argument("dir")
    p.add_argument("name")
    p = sub.add_parser("crl")
    p.add_argument("dir")
    p.add_argument("out")
    p.add_argument("--pem", action="store_true")
    p.add_argument("--next-update-in", type=int, default=86400)
    p.add_argument("--last-update-in", type=int, default=0)
    a = parser.parse_args()
    folder = os.path.abspath(a.dir)
    if a.command == "init":
        init(folder)
    elif a.command == "leaf":
        split = lambda text: [x for x in text.split(",") if x]
        leaf(folder, a.name, split(a.dns), split(a.ip), a.expired, a.not_yet_valid, a.self_signed, a.crl_url)
    elif a.command == "ca-copy":
        ca_copy(folder, os.path.abspath(a.out), a.expired)
    elif a.command == "revoke":
        revoke(folder, a.name)
    else:
        crl(folder, a.out, a.pem, a.next_update_in, a.last_update_in)


if __name__ == "__main__":
    main()
