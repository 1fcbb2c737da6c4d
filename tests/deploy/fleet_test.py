#!/usr/bin/python3
"""Rolls the demo firmware package across six simulated hosts with the shipped playbook and
builds the fleet report from the record of each roll-out.

Hosts (inventory order, serial 2): web1 ok, web2 no adapter, web3 ok, web4 an upgrade fails,
web5 ok, web6 ok. So batch 2 has one failure in two hosts (50 %): the shipped limit (25 %) stops
the roll-out there, a limit of 50 % lets it finish. Then the troubles: web1 is lost in the middle
of its update (which stops the roll-out after batch 1), and in one last batch of all six web1
stays unreachable, web2 hangs past its timeout, web3 gets a damaged package, web4's update lock
is held by another run. Last, signed packages: a tampered or unsigned package is refused on the
controller before any host is touched, the second roll-out of the same package (web5 and web6
took it in the roll-out before) writes nothing and reports no change, and --check says per host
whether the update would run.

Every roll-out writes to the same report folder: each has its own record (run id, run.json).

usage: fleet_test.py PACKAGE NICREPORT ANSIBLE_DIR SCENARIO_DIR OUTPUT_DIR
Exit 77 (skipped) without root or private mount namespaces.
"""
import atexit
import hashlib
import json
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import threading
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from fleet import Fleet, processes_with_env, skip_reason  # noqa: E402

PACKAGE, NICREPORT, ANSIBLE_DIR, SCENARIOS, OUTPUT = sys.argv[1:6] if len(sys.argv) >= 6 else [""] * 5
HOSTS = ["web1", "web2", "web3", "web4", "web5", "web6"]
SCENARIO = {"web2": None, "web4": "faults.conf"}          # others: default.conf; None: no adapter
EXPECTED = {"web1": "ok", "web2": "not applicable", "web3": "ok", "web4": "failed", "web5": "ok", "web6": "ok"}
HUNG_TIMEOUT, HUNG_GRACE = 8, 3
STATE_FILE = "/run/nic_firmware/applied.json"
RUN_SPACE = None        # what mkpkg info says a run of PACKAGE needs in /tmp
SECRET = "http://ops:S3cretPass@proxy.example:3128"
# What the launcher says of a damaged package: its digest check, else the unzip utility's report.
DAMAGED = r"the package file is damaged|pkgunzip: '[^']+': "


def slowed(scenario_text, seconds):
    """The scenario with every upgrade taking `seconds` longer."""
    return re.sub(r"(?m)^\[adapter\]$", "[adapter]\nfault.upgrade = delay %s" % seconds, scenario_text)


def entry_data_middle(zip_bytes, name_end):
    """Offset of the middle of the data of the first zip entry whose name ends with name_end."""
    at = zip_bytes.find(b"PK\x03\x04")
    while at >= 0:
        size = int.from_bytes(zip_bytes[at + 18:at + 22], "little")
        name_len = int.from_bytes(zip_bytes[at + 26:at + 28], "little")
        extra_len = int.from_bytes(zip_bytes[at + 28:at + 30], "little")
        if size > 0 and bytes(zip_bytes[at + 30:at + 30 + name_len]).endswith(name_end):
            return at + 30 + name_len + extra_len + size // 2
        at = zip_bytes.find(b"PK\x03\x04", at + 4)
    raise ValueError("no entry ending with %r in the package" % name_end)


class FleetRollout(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.work = tempfile.mkdtemp(prefix="fleet.")
        cls.fleet = Fleet(cls.work, HOSTS, 20000 + os.getpid() % 20000)
        cls.reports = os.path.join(cls.work, "reports")
        cls.confs = {}
        for name in cls.fleet.hosts:
            d = os.path.join(cls.work, name)
            os.makedirs(d)
            conf = os.path.join(d, "fwsim.conf")
            scenario = SCENARIO.get(name, "default.conf")
            if scenario:
                shutil.copy(os.path.join(SCENARIOS, scenario), conf)
            else:
                with open(conf, "w") as f:
                    f.write("# no adapter in this host\n")
            cls.confs[name] = conf
        with open(os.path.join(SCENARIOS, "default.conf")) as f:
            default = f.read()
        for name, seconds in (("slow", 1), ("hung", 60)):
            with open(os.path.join(cls.work, name + ".conf"), "w") as f:
                f.write(slowed(default, seconds))
        # One byte flipped in the middle of the update tool's compressed data in the zip image.
        cls.damaged = os.path.join(cls.work, "nicfw_damaged.bin")
        with open(PACKAGE, "rb") as f:
            data = bytearray(f.read())
        data[entry_data_middle(data, b"/nicburn")] ^= 0xFF
        with open(cls.damaged, "wb") as f:
            f.write(data)
        cp = tempfile.mkdtemp(prefix="cp.")     # ssh control sockets need a short path
        cls.cleanup_dirs = [cp]
        cls.holders = []
        with open(os.path.join(cls.work, "ansible.cfg"), "w") as f:
            f.write("\n".join([
                "[defaults]", "host_key_checking = False", "retry_files_enabled = False",
                "local_tmp = %s/ansible-local" % cls.work,
                # the hosts see the test's folder too; so does the controller's delegated task
                "remote_tmp = %s/ansible-remote" % cls.work,
                "roles_path = %s/roles" % os.path.abspath(ANSIBLE_DIR),
                "interpreter_python = /usr/bin/python3", "forks = 6", "stdout_callback = json",
                "[ssh_connection]", "pipelining = True", "control_path_dir = %s" % cp,
                "ssh_args = -o ControlMaster=auto -o ControlPersist=30s -o UserKnownHostsFile=/dev/null "
                "-o StrictHostKeyChecking=no -o IdentitiesOnly=yes -o ConnectTimeout=5", ""]))
        atexit.register(cls.fleet.stop)      # also when ctest's timeout ends this test
        signal.signal(signal.SIGTERM, lambda *_: sys.exit(1))
        cls.fleet.start()

    @classmethod
    def tearDownClass(cls):
        for pid in cls.holders:
            try:
                os.kill(pid, signal.SIGKILL)
            except ProcessLookupError:
                pass
        cls.fleet.stop()
        shutil.rmtree(cls.work, ignore_errors=True)
        for d in cls.cleanup_dirs:
            shutil.rmtree(d, ignore_errors=True)

    def inventory(self, overrides):
        """An inventory of the six hosts; overrides: host -> its own variables."""
        hosts = {}
        for name, addr in self.fleet.hosts.items():
            hosts[name] = {"ansible_host": addr, "nic_firmware_environment": {"FWSIM_CONF": self.confs[name]}}
            hosts[name].update(overrides.get(name, {}))
        inv = {"all": {"hosts": hosts, "vars": {
            "ansible_port": self.fleet.port, "ansible_user": "root",
            "ansible_ssh_private_key_file": self.fleet.key,
            "nic_firmware_timeout": 60, "nic_firmware_grace": 10, "nic_firmware_package": os.path.abspath(PACKAGE),
            # the hosts' /var/lib is the machine's own: their records stay in their private /run
            "nic_firmware_state_file": STATE_FILE,
            "nic_firmware_busy_retries": 2, "nic_firmware_busy_delay": 1}}}
        path = os.path.join(self.work, "inventory.json")
        with open(path, "w") as f:
            json.dump(inv, f, indent=1)
        return path

    def playbook(self, *extra, playbook=None, overrides=None, serial=2, during=None):
        """Runs the roll-out; returns exit status, JSON output and the run's folder."""
        env = dict(os.environ, ANSIBLE_CONFIG=os.path.join(self.work, "ansible.cfg"),
                   ANSIBLE_HOME=os.path.join(self.work, "ansible-home"))
        cmd = ["ansible-playbook", "-i", self.inventory(overrides or {}),
               playbook or os.path.join(ANSIBLE_DIR, "rollout.yml"),
               "-e", "nic_firmware_report_dir=" + self.reports, "-e", "nic_firmware_serial=%d" % serial] + list(extra)
        t = time.time()
        proc = subprocess.Popen(cmd, env=env, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
        if during:
            threading.Thread(target=during, daemon=True).start()
        stdout, stderr = proc.communicate(timeout=300)
        print("  %s: %.1f s, exit %d" % (" ".join(extra) or "roll-out", time.time() - t, proc.returncode), file=sys.stderr)
        run_dir = os.path.realpath(os.path.join(self.reports, "latest"))
        with open(os.path.join(OUTPUT, os.path.basename(run_dir) + ".ansible.json"), "w") as f:
            f.write(stdout)
        try:
            # -v and more print lines before the JSON document
            out = json.loads(stdout[stdout.index('{\n    "custom_stats"'):] if "-vvv" in extra else stdout)
        except ValueError:
            self.fail("ansible-playbook printed no JSON (exit %d):\n%s\n%s" % (proc.returncode, stdout, stderr))
        return proc.returncode, out, run_dir

    @staticmethod
    def run_json(run_dir):
        with open(os.path.join(run_dir, "run.json")) as f:
            return json.load(f)

    @staticmethod
    def states(run_dir):
        return {h["host"]: h["state"] for h in FleetRollout.run_json(run_dir)["hosts"]}

    @staticmethod
    def status(run_dir, name):
        with open(os.path.join(run_dir, name, "status.json")) as f:
            return json.load(f)

    @staticmethod
    def batches(run_dir):
        """The batch each host ran in, as the role recorded it; in the order of the inventory."""
        seen = []
        for name in HOSTS:
            path = os.path.join(run_dir, name, "status.json")
            if os.path.exists(path):
                with open(path) as f:
                    batch = sorted(json.load(f)["batch"])
                if batch not in seen:
                    seen.append(batch)
        return seen

    def reset_adapters(self):
        for name in HOSTS:
            state = os.path.join(self.work, name, "fwsim.state")
            if os.path.exists(state):
                os.unlink(state)

    def report(self, path, name):
        dest = os.path.join(OUTPUT, name)
        r = subprocess.run([NICREPORT, "--json", dest + ".json", "--csv", dest + ".csv", "--html", dest + ".html", path],
                           capture_output=True, text=True)
        with open(dest + ".json") as f:
            return r, json.load(f)

    def assert_report(self, run_dir, name, expected):
        """nicreport on the run's folder lists exactly the run's hosts, each with its state."""
        r, doc = self.report(run_dir, name)
        self.assertEqual({h["host"]: h["result"] for h in doc["hosts"]}, expected, r.stdout + r.stderr)
        self.assertEqual(doc["run"]["run"], os.path.basename(run_dir))
        self.assertIn("run %s" % os.path.basename(run_dir), r.stdout)
        return r, {h["host"]: h for h in doc["hosts"]}

    def test_1_check_mode_takes_only_the_inventory(self):
        # One batch of an ok host, the one without adapter and the faulty one keeps this run short.
        some = ["web1", "web2", "web4"]
        rc, out, run_dir = self.playbook("--check", "--limit", ",".join(some), serial=3)
        self.assertEqual(rc, 0)
        self.assertEqual(sorted(os.listdir(run_dir)), ["run.json"] + some)
        run = self.run_json(run_dir)
        self.assertRegex(run["run"], r"^\d{8}T\d{6}Z(-\d+)?$")
        self.assertEqual((run["mode"], run["check"]), ("inventory", True))
        with open(PACKAGE, "rb") as f:
            blob = f.read()
        self.assertEqual(run["package"], {"name": os.path.basename(PACKAGE), "size": len(blob),
                                          "sha256": hashlib.sha256(blob).hexdigest(), "runSpace": RUN_SPACE,
                                          "signature": "not checked (no nic_firmware_public_key)"})
        self.assertLessEqual(run["started"], run["ended"])
        self.assertEqual(self.states(run_dir), {"web1": "ok", "web2": "not applicable", "web4": "ok"})
        for name in some:
            status = self.status(run_dir, name)
            self.assertEqual(status["mode"], "inventory")
            self.assertEqual(status["status"], 171 if name == "web2" else 0, name)
            self.assertFalse(os.path.exists(os.path.join(self.work, name, "fwsim.state")), name + " was changed")
        _, hosts = self.assert_report(run_dir, "check", {"web1": "ok", "web2": "not applicable", "web4": "ok"})
        self.assertEqual(hosts["web1"]["adapters"][0]["after"], {})
        self.assertEqual(hosts["web1"]["adapters"][0]["before"]["BOOT"], "3.29")

    def test_2_roll_out_stops_when_a_batch_fails_too_much(self):
        self.reset_adapters()
        rc, out, run_dir = self.playbook()
        self.assertNotEqual(rc, 0)
        self.assertEqual(self.batches(run_dir), [["web1", "web2"], ["web3", "web4"]])
        self.assertEqual(sorted(os.listdir(run_dir)), ["run.json", "web1", "web2", "web3", "web4"])
        self.assertEqual(out["stats"]["web2"]["failures"], 0, "no adapter is not a failure")
        self.assertEqual(out["stats"]["web4"]["failures"], 1)
        expected = dict(EXPECTED, web5="not reached", web6="not reached")
        self.assertEqual(self.states(run_dir), expected)
        r, hosts = self.assert_report(run_dir, "stop", expected)
        self.assertEqual(r.returncode, 1)
        self.assertEqual(hosts["web5"]["adapters"], [])

    def test_3_roll_out_finishes_below_the_limit(self):
        self.reset_adapters()
        with open(os.path.join(ANSIBLE_DIR, "rollout.yml")) as f:
            text = f.read()
        lenient = re.sub(r"max_fail_percentage: \d+", "max_fail_percentage: 50", text)
        self.assertNotEqual(lenient, text, "rollout.yml has no max_fail_percentage")
        playbook = os.path.join(self.work, "rollout-lenient.yml")
        with open(playbook, "w") as f:
            f.write(lenient)
        rc, out, run_dir = self.playbook(playbook=playbook)
        self.assertEqual(rc, 2, "a failed host makes ansible-playbook exit 2")
        self.assertEqual(self.batches(run_dir), [["web1", "web2"], ["web3", "web4"], ["web5", "web6"]])
        failed = sorted(h for h, s in out["stats"].items() if s["failures"])
        self.assertEqual(failed, ["web4"])
        self.assertEqual(self.states(run_dir), EXPECTED)

        for name in HOSTS:       # every run's log was fetched, and no package copy is left behind
            status = self.status(run_dir, name)
            self.assertEqual(status["result"], EXPECTED[name], name)
            with open(os.path.join(run_dir, name, status["log"])) as f:
                self.assertTrue(f.read().startswith("Broadcom Firmware Update Log."), name)
        left = self.fleet.ssh("web1", "ls -A /tmp")
        self.assertEqual(left.returncode, 0, left.stderr)
        self.assertNotIn("nic_firmware.", left.stdout)

        # The report folder holds every roll-out so far; nicreport takes the latest.
        r, doc = self.report(self.reports, "fleet")
        self.assertEqual(r.returncode, 1, r.stdout + r.stderr)
        self.assertIn("6 hosts: 4 ok, 1 failed, 1 not applicable, 0 unreadable", r.stdout)
        self.assertEqual(doc["schemaVersion"], 3)
        self.assertEqual(doc["run"]["run"], os.path.basename(run_dir))
        self.assertEqual([h["host"] for h in doc["hosts"]][0], "web4", "failed hosts come first")
        hosts = {h["host"]: h for h in doc["hosts"]}
        self.assertEqual({n: h["result"] for n, h in hosts.items()}, EXPECTED)
        a = hosts["web1"]["adapters"][0]
        self.assertEqual((a["mac"], a["before"]["BOOT"], a["after"]["BOOT"]), ("0010180A0101", "3.29", "3.38"))
        self.assertEqual(len(hosts["web1"]["adapters"]), 6)
        # The 16A7 adapter's boot code (image 03Cbc.bin) counts as updated.
        self.assertEqual(hosts["web1"]["adapters"][2]["components"]["BOOT"]["result"], "updated")
        bad = {ad["mac"]: ad for ad in hosts["web4"]["adapters"]}
        self.assertEqual(bad["0010180A0102"]["components"]["PXE"]["result"], "failed")
        self.assertEqual(bad["0010180A0101"]["components"]["ASF"]["reason"], "image file not found in the package")
        self.assertFalse(bad["0010180B0201"]["detected"])
        self.assertEqual(hosts["web2"]["adapters"], [])
        self.assertEqual(doc["summary"]["resetNeeded"], ["web1", "web3", "web4", "web5", "web6"])
        boot = [c for c in doc["versionChanges"] if c["component"] == "BOOT" and c["before"] == "3.29"]
        self.assertEqual(boot, [{"component": "BOOT", "before": "3.29", "after": "3.38", "adapters": 5}])
        with open(os.path.join(OUTPUT, "fleet.html")) as f:
            page = f.read()
        self.assertNotRegex(page, r"<(script|link|img)[^>]+(src|href)=", "the page loads nothing")

    def test_4_a_host_lost_mid_run_stops_the_roll_out(self):
        self.reset_adapters()
        # web1's upgrades are slowed down, so that it is lost in the middle of its update.
        shutil.copy(os.path.join(self.work, "slow.conf"), self.confs["web1"])

        def lose_web1_while_it_updates():
            deadline = time.time() + 60
            while time.time() < deadline and not os.path.exists(os.path.join(self.work, "web1", "fwsim.state")):
                time.sleep(0.1)
            self.fleet.lose("web1")

        rc, out, run_dir = self.playbook(during=lose_web1_while_it_updates)
        self.assertNotEqual(rc, 0)
        self.assertEqual(out["stats"]["web1"]["failures"], 1, "a lost host counts as failed in its batch")
        expected = {"web1": "unreachable", "web2": "not applicable", "web3": "not reached", "web4": "not reached",
                    "web5": "not reached", "web6": "not reached"}
        self.assertEqual(self.states(run_dir), expected)
        status = self.status(run_dir, "web1")
        self.assertEqual(status["log"], "", "no log of an earlier run stands in for the lost one")
        r, hosts = self.assert_report(run_dir, "lost", expected)
        self.assertEqual(r.returncode, 1)
        self.assertIn("could not be reached", hosts["web1"]["problem"])
        self.assertEqual(hosts["web1"]["reason"], status["reason"].strip(), "nothing but the loss is said of it")

    def test_5_hung_damaged_busy_and_unreachable_hosts_say_so(self):
        self.reset_adapters()
        hung_conf = self.confs["web2"]
        shutil.copy(os.path.join(self.work, "hung.conf"), hung_conf)
        # Another run holds web4's update lock for the whole roll-out.
        r = self.fleet.ssh("web4", "mkdir -p -m 0700 /run/nicburn && (umask 077; : >>/run/nicburn/nicburn.lock) && setsid -f sh -c 'echo $$ >/run/holder.pid; "
                                   "exec flock /run/nicburn/nicburn.lock "
                                   "sleep 300' </dev/null >/dev/null 2>&1; sleep 0.5; cat /run/holder.pid")
        self.assertEqual(r.returncode, 0, r.stderr)
        self.holders.append(int(r.stdout.strip()))
        with open(os.path.join(ANSIBLE_DIR, "rollout.yml")) as f:
            lenient = re.sub(r"max_fail_percentage: \d+", "max_fail_percentage: 100", f.read())
        playbook = os.path.join(self.work, "rollout-all.yml")
        with open(playbook, "w") as f:
            f.write(lenient)
        overrides = {"web2": {"nic_firmware_timeout": HUNG_TIMEOUT, "nic_firmware_grace": HUNG_GRACE},
                     "web3": {"nic_firmware_package": self.damaged}}
        # Forced: the hosts' records of the earlier roll-outs need no inventory run first.
        rc, out, run_dir = self.playbook("-e", "nic_firmware_force=true", playbook=playbook, overrides=overrides, serial=6)
        self.assertNotEqual(rc, 0)
        expected = {"web1": "unreachable", "web2": "timed out", "web3": "failed", "web4": "busy",
                    "web5": "ok", "web6": "ok"}
        self.assertEqual(self.states(run_dir), expected)
        failed = sorted(h for h, s in out["stats"].items() if s["failures"])
        self.assertEqual(failed, ["web1", "web2", "web3", "web4"])

        hung = self.status(run_dir, "web2")
        self.assertEqual((hung["status"], hung["reason"]), (124, "timed out after %d s" % HUNG_TIMEOUT))
        # Nothing of the hung package is left: no process, no working folder, no copy.
        self.assertEqual(processes_with_env("FWSIM_CONF=" + hung_conf), [])
        left = self.fleet.ssh("web2", "ls -A /tmp")
        self.assertEqual(left.returncode, 0, left.stderr)
        self.assertNotRegex(left.stdout, r"nic_firmware\.|zav_rq_pkg_")
        # Stopped at its limit plus the grace period, not after the hung command's 60 s.
        h, m, sec = hung["took"].split(":")
        self.assertTrue(HUNG_TIMEOUT <= float(sec) + 60 * int(m) + 3600 * int(h) < HUNG_TIMEOUT + HUNG_GRACE + 5, hung["took"])

        damaged = self.status(run_dir, "web3")
        self.assertEqual((damaged["status"], damaged["log"]), (1, ""), "no older log stands in for this run's")
        self.assertRegex(damaged["stderr"], DAMAGED)
        busy = self.status(run_dir, "web4")
        self.assertEqual((busy["status"], busy["attempts"]), (75, 3))
        self.assertIn("Error! Another firmware update is running", busy["stdout"] + self.log_text(run_dir, busy))

        r, hosts = self.assert_report(run_dir, "troubles", expected)
        self.assertEqual(r.returncode, 1)
        self.assertIn("timed out after %d s" % HUNG_TIMEOUT, hosts["web2"]["problem"])
        self.assertRegex(hosts["web3"]["problem"], DAMAGED)
        self.assertIn("Another firmware update is running", hosts["web4"]["problem"])
        self.assertIn("2 ok, 1 failed, 0 not applicable, 0 unreadable, 1 busy, 1 timed out, 1 unreachable", r.stdout)

    def sign(self, key, package, sig):
        subprocess.run(["openssl", "pkeyutl", "-sign", "-inkey", key, "-rawin", "-in", package, "-out", sig],
                       check=True, capture_output=True)

    def host_files(self, names, logs=False):
        """Per host: its record of the package applied, whatever the roll-out left in /tmp and,
        with logs, the firmware logs."""
        found = {}
        for name in names:
            r = self.fleet.ssh(name, "cat %s 2>/dev/null; ls -A /tmp | grep nic_firmware; %s"
                               % (STATE_FILE, "ls -A /var/log/ZAV_Support" if logs else ""))
            found[name] = r.stdout
        return found

    def test_6_signed_idempotent_and_check_mode_predicts(self):
        # web1 was lost and web4's lock is held (tests 4 and 5); web2 has no adapter again.
        some = ["web2", "web5", "web6"]
        with open(self.confs["web2"], "w") as f:
            f.write("# no adapter in this host\n")
        key, pub = os.path.join(self.work, "release.key"), os.path.join(self.work, "release.pub")
        subprocess.run(["openssl", "genpkey", "-algorithm", "ed25519", "-out", key], check=True, capture_output=True)
        subprocess.run(["openssl", "pkey", "-in", key, "-pubout", "-out", pub], check=True, capture_output=True)
        signed = os.path.join(self.work, "nicfw_signed.bin")
        shutil.copy(PACKAGE, signed)
        self.sign(key, signed, signed + ".sig")
        tampered = os.path.join(self.work, "nicfw_tampered.bin")
        with open(signed, "rb") as f:
            data = bytearray(f.read())
        data[len(data) // 2] ^= 0x01
        with open(tampered, "wb") as f:
            f.write(data)
        shutil.copy(signed + ".sig", tampered + ".sig")
        unsigned = os.path.join(self.work, "nicfw_unsigned.bin")
        shutil.copy(PACKAGE, unsigned)
        limit = ("--limit", ",".join(some))
        with open(signed, "rb") as f:
            good = hashlib.sha256(f.read()).hexdigest()

        # Refused on the controller: no host is touched, no record is opened.
        latest = os.path.realpath(os.path.join(self.reports, "latest"))
        untouched = self.host_files(some, logs=True)
        refusals = [
            ("tampered", tampered, [], r"does not match the package"),
            ("unsigned", unsigned, [], r"has no signature"),
            ("other digest", signed, ["-e", "nic_firmware_sha256=" + "0" * 64], r"not the package released"),
        ]
        for what, package, extra, message in refusals:
            with self.subTest(what):
                rc, out, _ = self.playbook("-e", "nic_firmware_package=" + package, "-e", "nic_firmware_public_key=" + pub,
                                           *extra, *limit, serial=3)
                self.assertNotEqual(rc, 0)
                self.assertEqual(len(out["plays"]), 1, "the roll-out's play never started")
                self.assertRegex(json.dumps(out), message)
                self.assertEqual(os.path.realpath(os.path.join(self.reports, "latest")), latest)
                self.assertEqual(self.host_files(some, logs=True), untouched)

        # Clean-up only: the copy a lost run left goes, the one a running update works in stays.
        r = self.fleet.ssh("web5", "mkdir /tmp/nic_firmware.lost /tmp/nic_firmware.busy && cd /tmp/nic_firmware.busy && "
                                   "setsid -f sh -c 'echo $$ >/run/busy.pid; exec sleep 300' </dev/null >/dev/null 2>&1; "
                                   "sleep 0.5; cat /run/busy.pid")
        self.assertEqual(r.returncode, 0, r.stderr)
        busy = int(r.stdout.strip())
        self.holders.append(busy)
        rc, out, _ = self.playbook("--tags", "nic_firmware_cleanup", "--limit", "web5")
        self.assertEqual(rc, 0)
        self.assertEqual(out["stats"]["web5"]["changed"], 1)
        self.assertEqual(self.fleet.ssh("web5", "ls -d /tmp/nic_firmware.*").stdout.split(), ["/tmp/nic_firmware.busy"])
        os.kill(busy, signal.SIGKILL)
        self.fleet.ssh("web5", "sleep 0.3; rmdir /tmp/nic_firmware.busy")

        # The same bytes signed: web5 and web6 took this package in the last roll-out (test 5), so
        # this second roll-out of it writes nothing and changes nothing.
        args = ("-e", "nic_firmware_package=" + signed, "-e", "nic_firmware_public_key=" + pub,
                "-e", "nic_firmware_sha256=" + good) + limit
        secret = {n: {"nic_firmware_environment": {"FWSIM_CONF": self.confs[n], "https_proxy": SECRET}} for n in some}
        state_before = {n: open(os.path.join(self.work, n, "fwsim.state")).read() for n in ("web5", "web6")}
        rc, out, second = self.playbook(*args, "-vvv", serial=3, overrides=secret)
        self.assertEqual(rc, 0)
        self.assertEqual({n: out["stats"][n]["changed"] for n in some}, {n: 0 for n in some})
        self.assertEqual(self.states(second), {"web2": "not applicable", "web5": "ok", "web6": "ok"})
        self.assertEqual(self.run_json(second)["package"]["signature"], "verified with " + pub)
        for name in ("web5", "web6"):
            status = self.status(second, name)
            self.assertEqual((status["written"], status["skipped"], status["signature"]), (False, True, "verified"), name)
            self.assertIn("already applied", status["reason"])
            self.assertEqual(self.log_text(second, status).count("Upgrading"), 0, name)
            with open(os.path.join(self.work, name, "fwsim.state")) as f:
                self.assertEqual(f.read(), state_before[name], name + "'s adapters were written")
        # The proxy password stays out of the output, also at -vvv; the run's output is kept.
        with open(os.path.join(OUTPUT, os.path.basename(second) + ".ansible.json")) as f:
            self.assertNotIn("S3cretPass", f.read())
        self.assertIn("ADAPTER MAC", self.log_text(second, self.status(second, "web5")))

        # Check mode after web6's adapters went back to the old versions: only web6 would update.
        os.unlink(os.path.join(self.work, "web6", "fwsim.state"))
        before = self.host_files(some)
        rc, out, check = self.playbook("--check", *args, serial=3)
        self.assertEqual(rc, 0)
        self.assertEqual({n: out["stats"][n]["changed"] for n in some}, {"web2": 0, "web5": 0, "web6": 1})
        self.assertEqual(self.host_files(some), before, "check mode wrote on a host")
        self.assertFalse(os.path.exists(os.path.join(self.work, "web6", "fwsim.state")), "web6 was written")
        self.assertEqual(self.run_json(check)["check"], True)
        predictions = {n: self.status(check, n)["prediction"] for n in some}
        self.assertIn("already applied", predictions["web5"])
        self.assertEqual(predictions["web2"], "no adapter in the host")
        self.assertRegex(predictions["web6"], r"^would update 6 adapters with nicfw_signed\.bin: the versions changed")
        r, doc = self.report(check, "check-predicts")
        self.assertEqual(doc["summary"]["wouldUpdate"], ["web6"])

    @staticmethod
    def log_text(run_dir, status):
        if not status["log"]:
            return ""
        with open(os.path.join(run_dir, status["host"], status["log"])) as f:
            return f.read()


if __name__ == "__main__":
    reason = skip_reason()
    if reason:
        print("SKIP: " + reason)
        sys.exit(77)
    if not os.path.isfile(PACKAGE):
        print("fleet_test: no package '%s'; build everything first" % PACKAGE, file=sys.stderr)
        sys.exit(1)
    os.makedirs(OUTPUT, exist_ok=True)
    info = subprocess.run([os.path.join(os.path.dirname(NICREPORT), "mkpkg"), "info", PACKAGE], capture_output=True, text=True)
    RUN_SPACE = int(re.search(r"space a run needs in /tmp.*: (\d+) bytes", info.stdout).group(1))
    sys.exit(0 if unittest.main(argv=[sys.argv[0], "-v"], exit=False).result.wasSuccessful() else 1)
