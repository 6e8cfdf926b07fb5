#!/usr/bin/env python3
"""The Debian package, built by CPack from the build tree under test and checked the way Debian and
the desktops check one: its control fields and file list, lintian, the desktop entry, the AppStream
metadata, the icons, the manual pages and shell completion against the tool's own options, the
changelog, and the --version of the programs taken out of the package.

Exit status: 0 passed, 1 failed, 77 skipped (a packaging tool is missing; scripts/bootstrap.sh
installs them all).
"""

import argparse
import gzip
import os
import re
import shutil
import stat
import struct
import subprocess
import sys
import tempfile
import xml.etree.ElementTree as ET

SKIP = 77
TOOLS = ["dpkg-deb", "dpkg-shlibdeps", "lintian", "desktop-file-validate", "appstreamcli", "bash"]
BASH_COMPLETION = "/usr/share/bash-completion/bash_completion"

APP_ID = "com.quorvel.pictaro"
# Every type the intake admits, under the names shared-mime-info gives them.
ADMITTED_TYPES = {"image/png", "image/jpeg", "image/webp", "image/bmp", "image/gif", "image/tiff",
                  "image/heic", "image/heif", "image/avif", "image/jxl"}
ICON_SIDES = [16, 32, 48, 64, 128, 256]
PROGRAMS = {"pictaro", "pictaro-pro"}


class Failure(Exception):
    pass


def check(condition, what):
    if not condition:
        raise Failure(what)


def run(*command, **options):
    return subprocess.run(command, capture_output=True, text=True, timeout=240, **options)


def expected_files(version):
    """Every regular file the package holds, with its mode."""
    files = {
        "/usr/bin/pictaro": 0o755,
        "/usr/bin/pictaro-pro": 0o755,
        "/usr/lib/pictaro-pro/modules/libpictaro-exiv2.so": 0o644,
        f"/usr/share/applications/{APP_ID}.desktop": 0o644,
        f"/usr/share/metainfo/{APP_ID}.metainfo.xml": 0o644,
        f"/usr/share/icons/hicolor/scalable/apps/{APP_ID}.svg": 0o644,
        "/usr/share/man/man1/pictaro.1.gz": 0o644,
        "/usr/share/man/man1/pictaro-pro.1.gz": 0o644,
        "/usr/share/bash-completion/completions/pictaro": 0o644,
        "/usr/share/doc/pictaro-pro/copyright": 0o644,
        "/usr/share/doc/pictaro-pro/changelog.gz": 0o644,
    }
    for side in ICON_SIDES:
        files[f"/usr/share/icons/hicolor/{side}x{side}/apps/{APP_ID}.png"] = 0o644
    return files


# ---------------------------------------------------------------------------------------------

def build_package(cpack, build_dir, out, version):
    done = run(cpack, "-G", "DEB", "-B", out, "--config", os.path.join(build_dir, "CPackConfig.cmake"),
               cwd=build_dir)
    check(done.returncode == 0, f"cpack failed:\n{done.stdout}\n{done.stderr}")
    debs = sorted(name for name in os.listdir(out) if name.endswith(".deb"))
    check(debs == [f"pictaro-pro_{version}_amd64.deb"], f"cpack wrote {debs}")
    return os.path.join(out, debs[0])


def check_control(deb, version, opened):
    fields = {}
    for line in run("dpkg-deb", "-f", deb).stdout.splitlines():
        if line[:1].strip():
            key, _, value = line.partition(":")
            fields[key] = value.strip()
    expected = {"Package": "pictaro-pro", "Version": version, "Architecture": "amd64", "Section": "graphics"}
    for key, value in expected.items():
        check(fields.get(key) == value, f"control field {key} is {fields.get(key)!r}, expected {value!r}")
    check(re.fullmatch(r".+ <[^@<>\s]+@[^@<>\s]+>", fields.get("Maintainer", "")),
          f"Maintainer {fields.get('Maintainer')!r} is not a name with an address")
    # Found by dpkg-shlibdeps in the binaries, not written by hand.
    depends = {part.split()[0] for part in fields.get("Depends", "").split(",") if part.strip()}
    for library in ["libgtk-3-0", "libwebkit2gtk-4.1-0", "libpng16-16", "libc6"]:
        check(library in depends, f"Depends lacks {library}: {sorted(depends)}")
    # Opened on first use, so the scan cannot see them: the Depends line is made from the list the
    # programs open them from, and each package named there must be the one that holds the file.
    check(opened, "no libraries opened on first use were given")
    for file, package in opened.items():
        name = package.split()[0]
        check(name in depends, f"Depends lacks {name}, which holds {file}: {sorted(depends)}")
        owners = run("dpkg-query", "-S", f"*/{file}").stdout
        owner_names = {line.split(":")[0] for line in owners.splitlines() if line.strip()}
        check(name in owner_names, f"{file} belongs to {sorted(owner_names)}, not to {name}")
    # libheif's own decoders, which only libheif opens.
    for library in ["libde265-0", "libdav1d6", "libaom3"]:
        check(library in depends, f"Depends lacks {library}, which libheif needs: {sorted(depends)}")


def check_contents(deb, version):
    files = {}
    for line in run("dpkg-deb", "-c", deb).stdout.splitlines():
        mode, owner, _size, _date, _time, path = line.split(None, 5)
        path = path[1:] if path.startswith("./") else path
        check(owner == "root/root", f"{path} belongs to {owner}")
        if mode.startswith("d"):
            check(mode == "drwxr-xr-x", f"directory {path} has mode {mode}")
        else:
            check(mode[0] == "-", f"{path} is not a regular file ({mode})")
            files[path] = mode
    expected = expected_files(version)
    missing = sorted(set(expected) - set(files))
    extra = sorted(set(files) - set(expected))
    check(not missing and not extra, f"package files: missing {missing}, unexpected {extra}")
    for path, permission in expected.items():
        want = stat.filemode(stat.S_IFREG | permission)
        check(files[path] == want, f"{path} has mode {files[path]}, expected {want}")


def check_lintian(deb):
    done = run("lintian", "--fail-on", "error,warning", "--tag-display-limit", "0", "--display-info", deb)
    print("lintian:\n" + (done.stdout.strip() or "(nothing to report)"))
    check(done.returncode == 0, f"lintian reports errors or warnings:\n{done.stdout}{done.stderr}")


def read_desktop_entry(path):
    entry = {}
    group = None
    with open(path, encoding="utf-8") as f:
        for line in f:
            line = line.strip()
            if line.startswith("["):
                group = line
            elif group == "[Desktop Entry]" and "=" in line:
                key, _, value = line.partition("=")
                entry[key] = value
    return entry


def check_desktop_entry(root):
    path = os.path.join(root, f"usr/share/applications/{APP_ID}.desktop")
    done = run("desktop-file-validate", path)
    check(done.returncode == 0 and not done.stdout.strip(), f"desktop-file-validate:\n{done.stdout}{done.stderr}")
    entry = read_desktop_entry(path)
    check(entry.get("Exec") == "pictaro-pro %F", f"Exec={entry.get('Exec')}")
    check(entry.get("Icon") == APP_ID, f"Icon={entry.get('Icon')}")
    check(entry.get("Name") == "Pictaro Pro", f"Name={entry.get('Name')}")
    types = {t for t in entry.get("MimeType", "").split(";") if t}
    check(types == ADMITTED_TYPES, f"MimeType lists {sorted(types)}, expected {sorted(ADMITTED_TYPES)}")


def check_appstream(root, version):
    path = os.path.join(root, f"usr/share/metainfo/{APP_ID}.metainfo.xml")
    done = run("appstreamcli", "validate", "--no-net", "--pedantic", "--no-color", path)
    check(done.returncode == 0, f"appstreamcli validate:\n{done.stdout}{done.stderr}")
    component = ET.parse(path).getroot()
    check(component.findtext("id") == APP_ID, f"metainfo id {component.findtext('id')}")
    check(component.findtext("launchable") == f"{APP_ID}.desktop", "the metainfo launches another entry")
    images = [i.text for i in component.iter("image")]
    check(images and all(i.startswith("https://") for i in images), f"screenshots {images}")
    binaries = {b.text for b in component.iter("binary")}
    check(binaries == PROGRAMS, f"metainfo provides binaries {binaries}")
    types = {m.text for m in component.iter("mediatype")}
    check(types == ADMITTED_TYPES, f"metainfo provides media types {sorted(types)}")
    releases = [r.get("version") for r in component.iter("release")]
    check(releases and releases[0] == version, f"newest release in the metainfo is {releases[:1]}, not {version}")


def png_size(path):
    with open(path, "rb") as f:
        head = f.read(24)
    check(head[:8] == b"\x89PNG\r\n\x1a\n" and head[12:16] == b"IHDR", f"{path} is not a PNG")
    return struct.unpack(">II", head[16:24])


def check_icons(root):
    for side in ICON_SIDES:
        path = os.path.join(root, f"usr/share/icons/hicolor/{side}x{side}/apps/{APP_ID}.png")
        check(png_size(path) == (side, side), f"the {side}x{side} icon is {png_size(path)}")
    svg = ET.parse(os.path.join(root, f"usr/share/icons/hicolor/scalable/apps/{APP_ID}.svg")).getroot()
    check(svg.tag == "{http://www.w3.org/2000/svg}svg", f"the scalable icon is a {svg.tag}")


def check_versions(root, version):
    # --version needs no display: it is answered before the window system is touched.
    env = {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY")}
    for program in sorted(PROGRAMS):
        done = run(os.path.join(root, "usr/bin", program), "--version", env=env)
        check(done.returncode == 0 and done.stdout == f"{program} {version}\n",
              f"{program} --version: status {done.returncode}, printed {done.stdout!r} {done.stderr!r}")


def read_gzip(path):
    with gzip.open(path, "rt", encoding="utf-8") as f:
        return f.read()


def tool_options(root):
    """The options `pictaro convert --help` lists: what the manual and the completion must know."""
    done = run(os.path.join(root, "usr/bin/pictaro"), "convert", "--help")
    check(done.returncode == 0, f"pictaro convert --help: {done.stderr}")
    options = set(re.findall(r"(?<![\w-])--[a-z][a-z-]+", done.stdout)) - {"--help"}
    check("--format" in options and "--jobs" in options, f"pictaro convert --help lists {sorted(options)}")
    return options


def check_manuals(root, version):
    man = {name: read_gzip(os.path.join(root, f"usr/share/man/man1/{name}.1.gz")) for name in sorted(PROGRAMS)}
    for name, text in man.items():
        title = text.splitlines()[0]
        check(title.startswith(f".TH {name.upper().replace('-', chr(92) + '-')} 1 ") and f"Pictaro Pro {version}" in title,
              f"{name}(1) starts with {title!r}")
    for option in sorted(tool_options(root)) + ["inspect", "convert", "call", "--version"]:
        check(option.replace("-", "\\-") in man["pictaro"], f"pictaro(1) does not describe {option}")
    check("\\-\\-version" in man["pictaro-pro"], "pictaro-pro(1) does not describe --version")


# Completion cases: the words typed so far (the last one is being completed) and what must be
# offered. Files come from a folder holding a.png, B.JPG, notes.txt and the folder sub.
COMPLETIONS = [
    (["pictaro", ""], {"inspect", "convert", "call", "--version", "--help"}),
    (["pictaro", "c"], {"convert", "call"}),
    (["pictaro", "call", ""], {"inspect_image", "convert_image", "cancel_job", "job_progress",
                               "list_folder", "render_preview"}),
    (["pictaro", "convert", "--format", ""], {"svg", "png", "jpeg", "webp", "bmp"}),
    (["pictaro", "convert", "a.png", "--preset", "p"], {"poster", "photo"}),
    (["pictaro", "convert", "--color-mode", ""], {"color", "binary"}),
    (["pictaro", "convert", "--trace-resolution", ""], {"auto", "full"}),
    (["pictaro", "convert", "--svg-style", ""], {"compact", "exact"}),
    (["pictaro", "convert", "--max"], {"--max-dimension"}),
    (["pictaro", "convert", "--jobs", ""], set()),
    (["pictaro", "inspect", ""], {"a.png", "B.JPG", "sub"}),
    (["pictaro", "convert", "a.png", ""], {"a.png", "B.JPG", "sub"}),
    (["pictaro", "convert", "a.png", "-o", ""], {"sub"}),
]


def check_completion(root, scratch):
    # Exactly the options the tool itself lists, none missing and none it no longer has.
    cases = COMPLETIONS + [(["pictaro", "convert", "--"], tool_options(root) | {"--help"})]
    folder = os.path.join(scratch, "pictures")
    os.makedirs(os.path.join(folder, "sub"))
    for name in ["a.png", "B.JPG", "notes.txt"]:
        open(os.path.join(folder, name), "w").close()
    script = os.path.join(root, "usr/share/bash-completion/completions/pictaro")
    for words, expected in cases:
        line = " ".join(words)
        program = f"""
            source {BASH_COMPLETION}
            source {script}
            COMP_WORDS=({" ".join(f"'{w}'" for w in words)})
            COMP_CWORD={len(words) - 1}
            COMP_LINE='{line}'
            COMP_POINT={len(line)}
            _pictaro pictaro '{words[-1]}' '{words[-2]}'
            printf '%s\\n' "${{COMPREPLY[@]}}"
        """
        done = run("bash", "--norc", "--noprofile", "-c", program, cwd=folder)
        offered = {w for w in done.stdout.split("\n") if w}
        check(done.returncode == 0 and offered == expected,
              f"completing {words}: offered {sorted(offered)}, expected {sorted(expected)} {done.stderr}")


def check_changelog(root, version):
    text = read_gzip(os.path.join(root, "usr/share/doc/pictaro-pro/changelog.gz"))
    first = text.splitlines()[0]
    check(first.startswith(f"pictaro-pro ({version}) "), f"the changelog's newest entry is {first!r}")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--build-dir", required=True)
    parser.add_argument("--version", required=True, help="the project version")
    parser.add_argument("--cpack", required=True)
    parser.add_argument("--opened-libraries", nargs="*", default=[],
                        help="file=package pairs: the libraries the programs open on first use")
    options = parser.parse_args()
    opened = dict(pair.split("=", 1) for pair in options.opened_libraries)

    missing = [tool for tool in TOOLS if shutil.which(tool) is None]
    if not os.path.exists(BASH_COMPLETION):
        missing.append("bash-completion")
    if missing:
        print(f"SKIP: missing {', '.join(missing)}; scripts/bootstrap.sh installs them")
        return SKIP

    scratch = tempfile.mkdtemp(prefix=f"package_test-{os.getpid()}-")
    try:
        deb = build_package(options.cpack, os.path.abspath(options.build_dir), os.path.join(scratch, "out"),
                            options.version)
        root = os.path.join(scratch, "root")
        done = run("dpkg-deb", "-x", deb, root)
        check(done.returncode == 0, f"dpkg-deb -x: {done.stderr}")
        checks = [
            ("control fields", lambda: check_control(deb, options.version, opened)),
            ("file list", lambda: check_contents(deb, options.version)),
            ("lintian", lambda: check_lintian(deb)),
            ("desktop entry", lambda: check_desktop_entry(root)),
            ("AppStream metadata", lambda: check_appstream(root, options.version)),
            ("icons", lambda: check_icons(root)),
            ("--version", lambda: check_versions(root, options.version)),
            ("manual pages", lambda: check_manuals(root, options.version)),
            ("completion", lambda: check_completion(root, scratch)),
            ("changelog", lambda: check_changelog(root, options.version)),
        ]
        failures = []
        for name, step in checks:
            try:
                step()
                print(f"ok: {name}")
            except Failure as failure:
                failures.append(f"{name}: {failure}")
                print(f"FAIL: {name}: {failure}")
        return 1 if failures else 0
    except Failure as failure:
        print(f"FAIL: {failure}")
        return 1
    finally:
        shutil.rmtree(scratch, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
