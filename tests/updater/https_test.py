"""Release discovery and transfers over HTTPS against a scripted release service in private namespaces."""

import json
import os
import signal
import subprocess
import sys
import threading
import time
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support", "updater"))
import https_rig as rig  # noqa: E402
import release_writer as rw  # noqa: E402

REPO = "example-owner/example-repo"
LISTING = "https://%s/repos/%s/releases?per_page=100" % (rig.API, REPO)
NAMES = ("manifest.json", "manifest.sig", rw.PACKAGE)


def listing_entry(version, tag=None, draft=False, prerelease=False, names=NAMES, base=None):
    tag = tag or "v" + version
    base = base or "https://%s/%s/releases/download/%s/" % (rig.WEB, REPO, tag)
    return {"tag_name": tag, "draft": draft, "prerelease": prerelease, "body": "Notes for " + version,
            "html_url": "https://%s/%s/releases/tag/%s" % (rig.WEB, REPO, tag),
            "assets": [{"name": n, "browser_download_url": base + n} for n in names]}


class HttpsTest(rw.UpdaterCase):
    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        cls.service, cls.trusted, cls.untrusted = rig.prepare(os.path.join(cls.class_dir))

    def setUp(self):
        super().setUp()
        self.service.clear()
        self.service.use(self.trusted)

    def publish(self, release, tag=None, redirect=True):
        """Serves the release's assets the way the service does: a redirect to an asset host."""
        tag = tag or "v" + release.version
        for name, data in zip(NAMES, (release.manifest, release.signature, release.package)):
            url = "https://%s/%s/releases/download/%s/%s" % (rig.WEB, REPO, tag, name)
            stored = "https://%s/store/%s/%s" % (rig.OBJECTS, tag, name)
            if redirect:
                self.service.add(url, rig.Route(302, headers={"Location": stored}))
                self.service.add(stored, rig.Route(200, data))
            else:
                self.service.add(url, rig.Route(200, data))

    def list_releases(self, *entries):
        self.service.add(LISTING, rig.Route(200, json.dumps(list(entries)).encode()))

    def test_check_picks_the_newest_compatible_release(self):
        self.publish(rw.make_release(self.keys, "1.2.0"))
        self.publish(rw.make_release(self.keys, "1.3.0"), tag="1.3.0")
        self.list_releases(
            listing_entry("1.9.0", draft=True),
            listing_entry("1.8.0", prerelease=True),
            listing_entry("1.7.0-rc.1"),
            listing_entry("1.6.0", tag="V1.6.0"),
            listing_entry("1.5.0", names=("manifest.json", "manifest.sig")),
            {"tag_name": "v1.4.0", "draft": False, "assets": []},
            listing_entry("1.2.0"),
            listing_entry("1.3.0", tag="1.3.0"),
            "not an object",
        )
        outcome = self.updater("--check")
        self.assertEqual(outcome.stdout, json.dumps(
            {"installed_version": "", "notes": "Notes for 1.3.0",
             "release": "https://%s/%s/releases/tag/1.3.0" % (rig.WEB, REPO), "update_available": True,
             "version": "1.3.0"}, separators=(",", ":")).encode() + b"\n")
        self.assertEqual(outcome.stderr, b"")
        host, path, headers = self.service.requests[0]
        self.assertEqual((host, path), (rig.API, "/repos/%s/releases?per_page=100" % REPO))
        self.assertEqual(headers["User-Agent"], "DorsacKestavo-Native-Updater")
        self.assertEqual(headers["Accept"], "application/vnd.github+json")
        self.assertNotIn("Authorization", headers)
        self.assertEqual([h["Accept"] for _, _, h in self.service.requests[1:]], ["application/octet-stream"] * 4)

        experimental = rw.write_config(os.path.join(self.work, "exp.json"), self.keys.public, self.root,
                                       repository=REPO, channel="experimental")
        self.publish(rw.make_release(self.keys, "1.8.0"))
        self.assertEqual(self.updater("--check", config=experimental).result["version"], "1.8.0")

    def test_install_download_and_progress_over_https(self):
        files = rw.default_files("2.0.0")
        files["lib/libz.so.1"] = os.urandom(3 * 1024 * 1024)
        release = rw.make_release(self.keys, "2.0.0", files=files)
        self.publish(release)
        self.list_releases(listing_entry("2.0.0"))
        outcome = self.updater("--download")
        self.assertEqual(outcome.result["download_path"], os.path.realpath(self.root + "/versions/2.0.0"))
        progress = [e["received_bytes"] for e in outcome.events if e["event"] == "download_progress"]
        self.assertEqual((progress[0], progress[-1]), (0, len(release.package)))
        self.assertEqual(progress, sorted(progress))
        self.assertGreaterEqual(len(progress), 4)
        self.assertEqual(outcome.stages(), ["verify", "extract", "preserve"])
        self.assertIsNone(self.link("current"))
        outcome = self.updater("--install")
        self.assertEqual(outcome.result, {"install_path": self.root + "/versions/2.0.0", "updated": True,
                                          "version": "2.0.0"})
        self.assertEqual(self.link("current"), "versions/2.0.0")

    def chain(self, hops, final):
        """An asset address followed by `hops` redirects, the last one leading to `final`."""
        urls = ["https://%s/%s/releases/download/v1.0.0/manifest.sig" % (rig.WEB, REPO)]
        urls += ["https://%s/hop/%d" % (rig.ASSETS if i % 2 else rig.OBJECTS, i) for i in range(hops - 1)]
        urls.append(final)
        for here, there in zip(urls, urls[1:]):
            self.service.add(here, rig.Route(302, headers={"Location": there}))

    def test_redirects_and_statuses(self):
        release = rw.make_release(self.keys, "1.0.0")
        self.list_releases(listing_entry("1.0.0"))
        stored = "https://%s/store/manifest.sig" % rig.OBJECTS
        rows = [
            ("five redirects", 5, stored, None),
            ("six redirects", 6, stored, "Too many HTTPS redirects"),
            ("plain http", 1, "http://%s/store/manifest.sig" % rig.OBJECTS,
             "Only HTTPS GitHub release endpoints are permitted"),
            ("other host", 1, "https://localhost/store/manifest.sig",
             "Only HTTPS GitHub release endpoints are permitted"),
            ("other port", 1, "https://%s:8443/store/manifest.sig" % rig.OBJECTS,
             "Only HTTPS GitHub release endpoints are permitted"),
            ("credentials", 1, "https://user:pw@%s/store/manifest.sig" % rig.OBJECTS,
             "Only HTTPS GitHub release endpoints are permitted"),
        ]
        for name, hops, final, message in rows:
            with self.subTest(name):
                self.publish(release, redirect=False)
                self.service.add(stored, rig.Route(200, release.signature))
                self.chain(hops, final)
                outcome = self.updater("--check")
                if message is None:
                    self.assertEqual(outcome.result["version"], "1.0.0")
                else:
                    self.assertFails(outcome, message)

        self.publish(release, redirect=False)
        self.service.add("https://%s/%s/releases/download/v1.0.0/manifest.sig" % (rig.WEB, REPO),
                         rig.Route(404, b"missing"))
        outcome = self.updater("--check")
        self.assertEqual(outcome.code, 1)
        self.assertTrue(outcome.error.startswith("HTTPS download failed: "), outcome.error)
        self.service.add("https://%s/%s/releases/download/v1.0.0/manifest.sig" % (rig.WEB, REPO), rig.Route(204))
        self.assertFails(self.updater("--check"), "HTTPS endpoint did not return 200")

    def test_listing_rows(self):
        release = rw.make_release(self.keys, "1.0.0")
        self.publish(release)
        foreign = "https://%s/someone/else/releases/download/v1.0.0/" % rig.WEB
        duplicate = listing_entry("1.0.0")
        duplicate["assets"].append(dict(duplicate["assets"][1]))
        rows = [
            ("empty", b"[]", "No compatible signed native Linux x86_64 release found"),
            ("object", b"{}", "Invalid GitHub release response"),
            ("broken", b"[", "Invalid GitHub release response"),
            ("duplicate asset", json.dumps([duplicate, listing_entry("1.1.0")]).encode(),
             "Duplicate release asset names"),
            ("foreign asset", json.dumps([listing_entry("1.0.0", base=foreign)]).encode(), "Invalid GitHub asset URL"),
            ("asset host", json.dumps([listing_entry("1.0.0", base="https://%s/x/" % rig.OBJECTS)]).encode(),
             "Invalid GitHub asset URL"),
            ("tag differs", json.dumps([listing_entry("1.0.1")]).encode(), "Signed version differs from GitHub tag"),
            ("oversized", b"[" + b" " * 8388608 + b"]", "Download exceeds declared/allowed size"),
        ]
        # The manifest of v1.0.0 served under the v1.0.1 tag.
        self.publish(release, tag="v1.0.1")
        for name, body, message in rows:
            with self.subTest(name):
                self.service.add(LISTING, rig.Route(200, body))
                self.assertFails(self.updater("--check"), message)

    def test_hostile_transfers_leave_nothing_behind(self):
        self.install("1.0.0")
        good = rw.make_release(self.keys, "1.1.0")
        self.list_releases(listing_entry("1.1.0"))
        package_url = "https://%s/store/v1.1.0/%s" % (rig.OBJECTS, rw.PACKAGE)
        signature_url = "https://%s/store/v1.1.0/manifest.sig" % rig.OBJECTS
        rows = [
            ("endless package", package_url, rig.Route(200, rig.endless_body),
             "Download exceeds declared/allowed size"),
            ("flipped byte", package_url, rig.Route(200, bytes([good.package[0] ^ 1]) + good.package[1:]),
             "Package SHA256 mismatch"),
            ("short package", package_url, rig.Route(200, good.package[:-1]), "Package transfer size mismatch"),
            ("65-byte signature", signature_url, rig.Route(200, good.signature + b"\0"),
             "Download exceeds declared/allowed size"),
        ]
        for name, url, route, message in rows:
            with self.subTest(name):
                self.publish(good)
                self.service.add(url, route)
                before = rw.tree_listing(self.root)
                self.assertFails(self.updater("--install"), message)
                self.assertEqual(rw.tree_listing(self.root), before)

    def test_a_refused_transfer_ends_its_network_thread_and_connections_before_the_result(self):
        # Qt's network thread is held up for six seconds as it closes the aborted transfer's connection,
        # longer than Qt's network manager waits for it, and for a second as it exits, after Qt has
        # reported it finished. The preloaded shim reports any connection, and that thread, still there
        # when the result line is written.
        self.install("1.0.0")
        self.publish(rw.make_release(self.keys, "1.1.0"))
        self.list_releases(listing_entry("1.1.0"))
        self.service.add("https://%s/store/v1.1.0/%s" % (rig.OBJECTS, rw.PACKAGE), rig.Route(200, rig.endless_body))
        before = rw.tree_listing(self.root)
        outcome = self.updater("--install", env=rw.shimmed_environment(VREL_STALL_NETWORK_MS="6000",
                                                                         VREL_STALL_NETWORK_EXIT_MS="1000"))
        self.assertFails(outcome, "Download exceeds declared/allowed size")
        self.assertNotIn(b"vrel-shim:", outcome.stderr, outcome.described())
        self.assertEqual(rw.tree_listing(self.root), before)

    def test_untrusted_certificate_and_old_tls_are_refused(self):
        self.list_releases(listing_entry("1.0.0"))
        self.service.use(self.untrusted)
        outcome = self.updater("--check")
        self.assertEqual(outcome.code, 1)
        self.assertTrue(outcome.error.startswith("HTTPS download failed: "), outcome.error)
        self.assertEqual(outcome.stderr, b"")  # Qt's TLS warnings stay off the event stream
        import ssl
        self.service.use(self.trusted, maximum_version=ssl.TLSVersion.TLSv1_1)
        outcome = self.updater("--check")
        self.assertEqual(outcome.code, 1)
        self.assertTrue(outcome.error.startswith("HTTPS download failed: "), outcome.error)

    def test_sigterm_cancels_a_slow_download_within_a_second(self):
        self.install("1.0.0")
        files = rw.default_files("1.1.0")
        files["lib/libz.so.1"] = os.urandom(2 * 1024 * 1024)
        release = rw.make_release(self.keys, "1.1.0", files=files)
        self.publish(release)
        self.list_releases(listing_entry("1.1.0"))
        package_url = "https://%s/store/v1.1.0/%s" % (rig.OBJECTS, rw.PACKAGE)
        self.service.add(package_url, rig.Route(200, rig.slow_body(release.package[:16384], 0.2, 100)))
        before = rw.tree_listing(self.root)
        process = subprocess.Popen([rw.UPDATER, "--config", self.config, "--install"], stdout=subprocess.PIPE,
                                   stderr=subprocess.PIPE)
        first = json.loads(process.stderr.readline())
        self.assertEqual(first["received_bytes"], 0)
        second = json.loads(process.stderr.readline())
        self.assertGreater(second["received_bytes"], 0)
        sent = time.monotonic()
        process.send_signal(signal.SIGTERM)
        out, _ = process.communicate(timeout=10)
        self.assertLess(time.monotonic() - sent, 1.0)
        self.assertEqual(process.returncode, 1)
        self.assertEqual(json.loads(out), {"error": "Download cancelled"})
        self.assertEqual(rw.tree_listing(self.root), before)


    @unittest.skipUnless(os.environ.get("VREL_HTTPS_LONG") == "1", "takes over two minutes")
    def test_a_request_is_bounded_to_two_minutes_even_while_data_arrives(self):
        files = rw.default_files("1.1.0")
        files["lib/libz.so.1"] = os.urandom(4 * 1024 * 1024)
        release = rw.make_release(self.keys, "1.1.0", files=files)
        self.publish(release)
        self.list_releases(listing_entry("1.1.0"))
        package_url = "https://%s/store/v1.1.0/%s" % (rig.OBJECTS, rw.PACKAGE)
        # 1 KiB every 200 ms while the updater reads, one chunk short of the package: the body
        # would last over 13 minutes, so only the two-minute bound can end the request, however
        # slowly a loaded machine runs the updater or the service.
        chunks = len(release.package) // 1024 - 1
        self.service.add(package_url, rig.Route(200, rig.slow_body(release.package[:1024], 0.2, chunks)))

        started = time.monotonic()  # before the updater starts, so never later than its request
        progress = []  # (seconds since the start, received bytes) of each progress event
        with subprocess.Popen([rw.UPDATER, "--config", self.config, "--install"], stdout=subprocess.PIPE,
                              stderr=subprocess.PIPE) as process:
            watchdog = threading.Timer(300, process.kill)
            watchdog.start()
            try:
                for line in process.stderr:
                    event = json.loads(line)
                    if event["event"] == "download_progress":
                        progress.append((time.monotonic() - started, event["received_bytes"]))
                out = process.stdout.read()
                process.wait()
                ended = time.monotonic() - started
            finally:
                watchdog.cancel()
        print("\nthe run ended after %.1f s; the package transfer began at %.1f s and its last data came at %.1f s"
              % (ended, progress[0][0], progress[-1][0]), file=sys.stderr)
        self.assertEqual((process.returncode, json.loads(out)), (1, {"error": "Download timed out"}))
        self.assertGreaterEqual(ended, 120)
        # Data kept arriving deep into the request: the bound is not an idle time-out.
        first, last = progress[0], progress[-1]
        self.assertEqual(first[1], 0)
        self.assertGreater(last[1], 0)
        self.assertLess(last[1], len(release.package))
        self.assertGreaterEqual(last[0] - first[0], 100)
        self.assertEqual([received for _, received in progress], sorted(received for _, received in progress))


if __name__ == "__main__":
    rig.enter_namespaces()
    rw.main()
