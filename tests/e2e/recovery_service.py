"""The recovery service double (tests/tools/recovery_double.py) for end-to-end tests: started
on the loopback test build's fixed port, scripted and read over its control requests."""
import json
import ssl
import subprocess
import urllib.request
from pathlib import Path

DOUBLE = Path(__file__).resolve().parents[1] / "tools" / "recovery_double.py"


class RecoveryDouble:
    def __init__(self, port: int):
        self.proc = subprocess.Popen(["/usr/bin/python3", str(DOUBLE), "--port", str(port)],
                                     stdin=subprocess.PIPE, stdout=subprocess.PIPE)
        line = self.proc.stdout.readline()
        if not line:
            raise RuntimeError("recovery double did not start (is the port %d taken?)" % port)
        info = json.loads(line)
        self.port = info["port"]
        self.ca_pem = info["ca_pem"]
        self.ca_der_base64 = info["ca_der_base64"]
        self._context = ssl.create_default_context(cafile=self.ca_pem)

    def _control(self, name, body):
        request = urllib.request.Request(
            "https://127.0.0.1:%d/__control/%s" % (self.port, name),
            data=json.dumps(body).encode(), method="POST", headers={"Content-Type": "application/json"})
        with urllib.request.urlopen(request, context=self._context, timeout=20) as reply:
            return json.loads(reply.read())

    def script(self, *answers):
        """Answers for the next requests, in order; afterwards every request gets {"ok":true}."""
        self._control("script", list(answers))

    def reset(self):
        self._control("reset", {})

    def requests(self):
        """The bodies of the requests received so far, as dicts."""
        return [json.loads(r["body"]) for r in self._control("requests", {})]

    def actions(self):
        return [r["action"] for r in self.requests()]

    def close(self):
        self.proc.stdin.close()
        self.proc.wait(timeout=30)


def answer(body: dict, status: int = 200) -> dict:
    """One scripted reply."""
    return {"status": status, "body": json.dumps(body, ensure_ascii=False)}
