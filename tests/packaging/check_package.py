#!/usr/bin/env python3
"""Checks Ardelio installed as a Linux desktop program.

1. `cmake --install` into a scratch prefix: the file list, the desktop entry
   (desktop-file-validate, without even a hint), the AppStream metainfo
   (appstreamcli validate),
   the icons at their sizes, the licence.
2. The installed program started by an ordinary user: its folder is closed to
   that user, so dns.ini is made in ~/.config/Ardelio/ (0600, folder 0700);
   a second start ends by itself. (The offscreen platform opens no files: the
   hand-off to xdg-open is the end-to-end test's.)
3. The Debian package built by CPack from the same rules: its fields, its file
   list (the same files), its dependencies (Debian packages, satisfied on this
   Debian system), then `dpkg --root` installs it into a scratch root, where
   the program is started as in 2, and removes it again.
4. packaging/install-autostart.sh with the installed program, with XDG_CONFIG_HOME
   absolute, relative (ignored) and unset, and with paths it must refuse.

Each check prints PASS or FAIL; the exit code is 0 only when all pass.
Usage: check_package.py --build-dir build [--keep]
"""

import argparse
import os
import re
import shutil
import signal
import stat
import struct
import subprocess
import sys
import tempfile
import time
import xml.etree.ElementTree as ET

SOURCE = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))
NOBODY = 65534
ICON_SIZES = (16, 24, 32, 48, 64, 128, 256)
# What the install puts down, below the prefix.
EXPECTED_FILES = sorted(
    ["bin/Ardelio",
     "share/applications/ardelio.desktop",
     "share/metainfo/io.github.ardelio.Ardelio.metainfo.xml",
     "share/icons/hicolor/scalable/apps/ardelio.svg",
     "share/doc/ardelio/copyright"]
    + [f"share/icons/hicolor/{n}x{n}/apps/ardelio.png" for n in ICON_SIZES])
# Libraries the program links, by the Debian packages that hold them (libcurl
# in whichever TLS flavour the build found), and the platform plugins Qt loads
# at run time.
EXPECTED_DEPENDS = (("libc6",), ("libstdc++6",), ("libqt6core6",), ("libqt6gui6",),
                    ("libqt6widgets6",), ("libcurl4", "libcurl3-gnutls", "libcurl3-nss"),
                    ("qt6-qpa-plugins",))


class Failed(Exception):
    pass


def expect(condition, message):
    if not condition:
        raise Failed(message)


def run(cmd, **kwargs):
    done = subprocess.run(cmd, capture_output=True, text=True, stdin=subprocess.DEVNULL,
                          timeout=kwargs.pop("timeout", 300), **kwargs)
    if done.returncode != 0:
        raise Failed(f"{' '.join(cmd)} exited {done.returncode}: "
                     f"{(done.stdout + done.stderr).strip()[-1500:]}")
    return done.stdout


def wait_until(predicate, timeout, what):
    deadline = time.monotonic() + timeout
    while True:
        value = predicate()
        if value:
            return value
        if time.monotonic() > deadline:
            raise Failed(f"timed out after {timeout} s waiting for {what}")
        time.sleep(0.05)


def files_below(root):
    found = []
    for folder, _, names in os.walk(root):
        found += [os.path.relpath(os.path.join(folder, n), root) for n in names]
    return sorted(found)


def png_size(path):
    with open(path, "rb") as f:
        head = f.read(24)
    expect(head[:8] == b"\x89PNG\r\n\x1a\n", f"{path} is no PNG file")
    return struct.unpack(">II", head[16:24])


def validate_desktop_entry(path):
    """desktop-file-validate accepts the entry without a word: no error, warning or hint."""
    done = subprocess.run(["desktop-file-validate", path], capture_output=True, text=True,
                          stdin=subprocess.DEVNULL, timeout=60)
    said = (done.stdout + done.stderr).strip()
    expect(done.returncode == 0 and not said,
           f"desktop-file-validate exited {done.returncode}: {said}")


def desktop_entry(path):
    entry = {}
    with open(path, encoding="utf-8") as f:
        for line in f:
            if "=" in line and not line.startswith("#"):
                key, value = line.rstrip("\n").split("=", 1)
                entry[key] = value
    return entry


class Checks:
    def __init__(self):
        self.results = []

    def run(self, name, check):
        try:
            detail = check()
        except (Failed, subprocess.TimeoutExpired, OSError) as err:
            self._note(name, False, str(err))
            return False
        self._note(name, True, detail or "")
        return True

    def _note(self, name, passed, detail):
        self.results.append((name, passed))
        print(f"{'PASS' if passed else 'FAIL'}  {name}" + (f"\n      {detail}" if detail else ""),
              flush=True)


def check_installed_tree(prefix):
    """The files `prefix` holds, and that each of them is sound."""
    found = files_below(prefix)
    expect(found == EXPECTED_FILES, f"installed {found}, expected {EXPECTED_FILES}")
    share = os.path.join(prefix, "share")
    validate_desktop_entry(os.path.join(share, "applications", "ardelio.desktop"))
    metainfo = os.path.join(share, "metainfo", "io.github.ardelio.Ardelio.metainfo.xml")
    run(["appstreamcli", "validate", "--no-net", metainfo])

    entry = desktop_entry(os.path.join(share, "applications", "ardelio.desktop"))
    expect(entry.get("Exec") == "Ardelio", f"Exec={entry.get('Exec')}, the program is Ardelio")
    expect(entry.get("Icon") == "ardelio", f"Icon={entry.get('Icon')}, the icons are ardelio")
    component = ET.parse(metainfo).getroot()
    launchable = component.find("launchable").text
    expect(launchable == "ardelio.desktop", f"the metainfo launches {launchable}")
    binary = component.find("provides/binary").text
    expect(binary == "Ardelio", f"the metainfo provides the binary {binary}")
    licence = component.find("project_license").text
    with open(os.path.join(share, "doc", "ardelio", "copyright")) as f:
        text = f.read()
    expect(licence == "MIT" and text.startswith("MIT License"),
           f"project_license {licence}, licence text begins {text[:20]!r}")
    for n in ICON_SIZES:
        size = png_size(os.path.join(share, "icons", "hicolor", f"{n}x{n}", "apps", "ardelio.png"))
        expect(size == (n, n), f"the {n}x{n} icon is {size[0]}x{size[1]}")
    mode = stat.S_IMODE(os.stat(os.path.join(prefix, "bin", "Ardelio")).st_mode)
    expect(mode == 0o755, f"the program's mode is {mode:04o}")
    return f"{len(found)} files"


class UserSession:
    """An ordinary user's home, runtime folder and PATH, for starting programs."""

    def __init__(self, work):
        self.home = os.path.join(work, "home")
        self.runtime = os.path.join(work, "run")
        for folder in (self.home, self.runtime):
            os.makedirs(folder)
        os.chmod(self.runtime, 0o700)
        if os.geteuid() == 0:
            for folder in (self.home, self.runtime):
                os.chown(folder, NOBODY, NOBODY)
        self.env = {"HOME": self.home, "XDG_RUNTIME_DIR": self.runtime,
                    "PATH": "/usr/bin:/bin", "QT_QPA_PLATFORM": "offscreen",
                    "DISPLAY": ":93", "LANG": "C.UTF-8"}
        # A sanitizer build keeps the suite's settings (leak suppressions among them).
        for name in ("ASAN_OPTIONS", "LSAN_OPTIONS", "UBSAN_OPTIONS"):
            if name in os.environ:
                self.env[name] = os.environ[name]

    def start(self, program, log):
        # Root ignores folder permissions: run as the user nobody instead.
        prefix = ([] if os.geteuid() != 0 else
                  ["setpriv", f"--reuid={NOBODY}", f"--regid={NOBODY}", "--clear-groups", "--"])
        return subprocess.Popen(prefix + [program], env=self.env, stdin=subprocess.DEVNULL,
                                stdout=log, stderr=subprocess.STDOUT, cwd=self.home)


def check_started_by_a_user(program, work):
    """The program in a folder closed to its user keeps dns.ini in ~/.config."""
    folder = os.path.dirname(program)
    if os.geteuid() != 0:
        os.chmod(folder, 0o555)
    session = UserSession(work)
    config = os.path.join(session.home, ".config", "Ardelio")
    ini = os.path.join(config, "dns.ini")
    with open(os.path.join(work, "first.log"), "w") as log:
        first = session.start(program, log)
    try:
        wait_until(lambda: os.path.isfile(ini) or first.poll() is not None, 30,
                   f"{ini} to be made")
        expect(first.poll() is None, f"the program ended with exit code {first.returncode}")
        modes = {p: stat.S_IMODE(os.stat(p).st_mode)
                 for p in (ini, config, os.path.dirname(config))}
        expect(list(modes.values()) == [0o600, 0o700, 0o700],
               "modes " + ", ".join(f"{p}: {m:04o}" for p, m in modes.items()))
        with open(ini) as f:
            text = f.read()
        expect(re.search(r"^\[Config\]\s*^Endereco=http://\s*$", text, re.M),
               f"dns.ini reads {text!r}")
        expect(not os.path.exists(os.path.join(folder, "dns.ini")), "a dns.ini beside the program")

        with open(os.path.join(work, "second.log"), "w") as log:
            second = session.start(program, log)
        try:
            rc = second.wait(20)
        except subprocess.TimeoutExpired:
            second.kill()
            raise Failed("a second start keeps running beside the first")
        expect(rc == 0, f"the second start ended with exit code {rc}")
        expect(first.poll() is None, "the first start ended with the second")
        return f"made {ini}, mode 0600; a second start ended by itself"
    finally:
        if first.poll() is None:
            first.send_signal(signal.SIGTERM)
            try:
                first.wait(10)
            except subprocess.TimeoutExpired:
                first.kill()
                first.wait()
        os.chmod(folder, 0o755)


def package_fields(deb):
    fields = {}
    for name in ("Package", "Version", "Architecture", "Depends", "Recommends", "Maintainer",
                 "Section"):
        fields[name] = run(["dpkg-deb", "--field", deb, name]).strip()
    return fields


def check_package(deb, prefix):
    fields = package_fields(deb)
    expect(fields["Package"] == "ardelio", f"Package: {fields['Package']}")
    metainfo = os.path.join(SOURCE, "packaging", "io.github.ardelio.Ardelio.metainfo.xml")
    release = ET.parse(metainfo).getroot().find("releases/release").get("version")
    expect(fields["Version"] == release,
           f"Version: {fields['Version']}, the metainfo's release is {release}")
    arch = run(["dpkg", "--print-architecture"]).strip()
    expect(fields["Architecture"] == arch, f"Architecture: {fields['Architecture']}")
    expect(fields["Maintainer"], "no Maintainer")

    listed = run(["dpkg-deb", "--contents", deb])
    in_package = sorted(line.split()[-1][len("./usr/"):] for line in listed.splitlines()
                        if not line.startswith("d"))
    expect(in_package == files_below(prefix), f"the package holds {in_package}")
    return f"{fields['Package']} {fields['Version']} {fields['Architecture']}"


def check_dependencies(deb):
    depends = run(["dpkg-deb", "--field", deb, "Depends"]).strip()
    names = {}
    for item in depends.split(","):
        m = re.fullmatch(r"\s*([a-z0-9.+-]+)(?:\s*\((>=|=|<=|>>|<<)\s*([^)]+)\))?\s*", item)
        expect(m, f"cannot read the dependency {item!r}")
        names[m.group(1)] = (m.group(2), m.group(3))
    missing = [" | ".join(a) for a in EXPECTED_DEPENDS if not any(n in names for n in a)]
    expect(not missing, f"Depends: {depends}; missing {missing}")
    # Every one is a Debian package installed here, in a version that satisfies it.
    for name, (relation, version) in names.items():
        installed = subprocess.run(["dpkg-query", "-W", "-f=${Version}", name],
                                   capture_output=True, text=True).stdout.strip()
        expect(installed, f"{name} is not a package of this Debian system")
        if relation:
            ok = subprocess.run(["dpkg", "--compare-versions", installed,
                                 {">=": "ge", "=": "eq", "<=": "le", ">>": "gt",
                                  "<<": "lt"}[relation], version]).returncode == 0
            expect(ok, f"{name} {installed} does not satisfy ({relation} {version})")
    return f"Depends: {depends}"


def check_dpkg_root(deb, work):
    """Installs the package into a scratch root with dpkg, runs it, removes it."""
    root = os.path.join(work, "root")
    admin = os.path.join(root, "var", "lib", "dpkg")
    for sub in ("info", "updates"):
        os.makedirs(os.path.join(admin, sub))
    open(os.path.join(admin, "status"), "w").close()
    # The libraries are this system's; only the package's own files go in.
    run(["dpkg", f"--root={root}", "--force-depends", "--install", deb])
    status = run(["dpkg-query", f"--admindir={admin}", "-W", "-f=${Status}", "ardelio"])
    expect(status == "install ok installed", f"status {status!r}")
    listed = sorted(p[len("/usr/"):] for p in run(["dpkg-query", f"--admindir={admin}",
                                                   "--listfiles", "ardelio"]).split()
                    if os.path.isfile(os.path.join(root, p.lstrip("/"))))
    expect(listed == EXPECTED_FILES, f"dpkg installed {listed}")
    program = os.path.join(root, "usr", "bin", "Ardelio")
    detail = check_started_by_a_user(program, os.path.join(work, "user"))
    run(["dpkg", f"--root={root}", "--remove", "ardelio"])
    usr = os.path.join(root, "usr")
    left = files_below(usr) if os.path.isdir(usr) else []
    expect(not left, f"left after removal: {left}")
    return detail + "; removed without a trace"


AUTOSTART = os.path.join(SOURCE, "packaging", "install-autostart.sh")


def check_autostart(prefix, work):
    """install-autostart.sh: an entry that validates, in the user's XDG configuration
    folder, and the icon in the XDG data folder (a relative XDG_CONFIG_HOME or
    XDG_DATA_HOME counts as unset), with Exec naming the program given; a path with a
    control character, which no entry can hold, is refused."""
    installed = os.path.join(prefix, "bin", "Ardelio")
    # A copy whose folder holds letters beyond ASCII (À is C3 80 in UTF-8).
    beyond_ascii = os.path.join(work, "programs", "Ação À", "Ardelio")
    os.makedirs(os.path.dirname(beyond_ascii))
    shutil.copy2(installed, beyond_ascii)
    homes = iter(range(100))

    def user_home():
        home = os.path.join(work, f"autostart-home-{next(homes)}")
        os.makedirs(home)
        return home, {"HOME": home, "PATH": "/usr/bin:/bin"}

    # XDG_CONFIG_HOME and XDG_DATA_HOME unset, absolute, relative (run from the home, where
    # a relative one would land): where the entry and the icon go.
    for program, xdg, config, data in ((installed, None, ".config", ".local/share"),
                                       (beyond_ascii, "absolute", "settings", "data"),
                                       (installed, "relative", ".config", ".local/share")):
        home, env = user_home()
        if xdg:
            base = home + "/" if xdg == "absolute" else ""
            env.update(XDG_CONFIG_HOME=base + "settings", XDG_DATA_HOME=base + "data")
        run(["sh", AUTOSTART, program], env=env, cwd=home)
        entry_path = os.path.join(home, config, "autostart", "ardelio.desktop")
        icon_path = os.path.join(home, data, "icons", "hicolor", "256x256", "apps", "ardelio.png")
        where = ", ".join(f"{k}={v}" for k, v in env.items() if k.startswith("XDG_")) or "unset"
        expect(os.path.isfile(entry_path), f"XDG folders {where}: no entry at {entry_path}")
        expect(os.path.isfile(icon_path), f"XDG folders {where}: no icon at {icon_path}")
        validate_desktop_entry(entry_path)
        entry = desktop_entry(entry_path)
        expect(entry.get("Exec") == f'"{program}"', f"Exec={entry.get('Exec')}")

    refused = []
    for name, character in (("tab", "\t"), ("line feed", "\n"), ("carriage return", "\r"),
                            ("escape", "\x1b"), ("delete", "\x7f"), ("next line (C1)", "\x85")):
        program = os.path.join(work, "programs", f"a{character}b", "Ardelio")
        os.makedirs(os.path.dirname(program))
        shutil.copy2(installed, program)
        home, env = user_home()
        done = subprocess.run(["sh", AUTOSTART, program], env=env, capture_output=True,
                              stdin=subprocess.DEVNULL, timeout=60)
        expect(done.returncode == 1 and b"control character" in done.stderr,
               f"a path with a {name}: exit {done.returncode}, {done.stderr!r}")
        expect(not os.path.exists(os.path.join(home, ".config")),
               f"a path with a {name}: something was installed")
        refused.append(name)
    return f"Exec=\"{installed}\"; refused a path with a " + ", ".join(refused)


def main(argv=None):
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--build-dir", required=True)
    parser.add_argument("--keep", action="store_true", help="keep the scratch folder")
    args = parser.parse_args(argv)
    build = os.path.abspath(args.build_dir)

    work = tempfile.mkdtemp(prefix="ardelio-package-")
    os.chmod(work, 0o755)  # the ordinary user must reach the programs inside
    checks = Checks()
    try:
        prefix = os.path.join(work, "prefix")
        installed = checks.run("cmake --install puts the program, desktop entry, metainfo, "
                               "icons and licence in place, each valid",
                               lambda: (run(["cmake", "--install", build, "--prefix", prefix]),
                                        check_installed_tree(prefix))[1])
        if installed:
            checks.run("the installed program, started by an ordinary user, makes "
                       "~/.config/Ardelio/dns.ini 0600; a second start ends by itself",
                       lambda: check_started_by_a_user(os.path.join(prefix, "bin", "Ardelio"),
                                                       os.path.join(work, "user")))
            checks.run("install-autostart.sh points a valid autostart entry at the program, "
                       "and refuses a path with a control character",
                       lambda: check_autostart(prefix, work))

        pkg = os.path.join(work, "pkg")
        made = checks.run("cpack -G DEB builds the package",
                          lambda: run(["cpack", "-G", "DEB", "--config",
                                       os.path.join(build, "CPackConfig.cmake"), "-B", pkg],
                                      cwd=work) and None)
        debs = [os.path.join(pkg, n) for n in os.listdir(pkg) if n.endswith(".deb")] if made else []
        if len(debs) == 1:
            deb = debs[0]
            if installed:
                checks.run("the package's fields, and the same files as cmake --install",
                           lambda: check_package(deb, prefix))
            checks.run("the package depends on Debian's packages of its libraries and Qt's "
                       "platform plugins, each satisfied here", lambda: check_dependencies(deb))
            if os.geteuid() == 0:
                checks.run("dpkg --root installs the package into a scratch root; the program "
                           "runs there as an ordinary user; dpkg removes it",
                           lambda: check_dpkg_root(deb, os.path.join(work, "dpkg")))
            else:
                print("SKIP  dpkg --root install (needs root)")
        elif made:
            checks.results.append(("one .deb", False))
            print(f"FAIL  cpack made {debs}, not one .deb")
    finally:
        if args.keep:
            print(f"kept {work}")
        else:
            shutil.rmtree(work, ignore_errors=True)

    failed = [name for name, passed in checks.results if not passed]
    print(f"{len(checks.results) - len(failed)} passed, {len(failed)} failed")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
