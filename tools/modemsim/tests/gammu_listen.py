# Listens for new messages as an outside AT client would, with python3-gammu.
# Usage: gammu_listen.py <gammurc> <seconds>
# Prints "ready" once the modem announces new messages, then for the first one announced in the
# given time one JSON line: the announced location and the message read back from it.
# Any gammu error (an unknown response among them) ends the script with a non-zero exit.
import json
import sys
import time

import gammu


def main():
    machine = gammu.StateMachine()
    machine.ReadConfig(Filename=sys.argv[1])
    machine.Init()
    events = []
    machine.SetIncomingCallback(lambda _machine, kind, data: events.append((kind, data)))
    machine.SetIncomingSMS()
    print("ready", flush=True)

    deadline = time.monotonic() + float(sys.argv[2])
    while time.monotonic() < deadline and not any(kind == "SMS" for kind, _ in events):
        machine.ReadDevice()
        time.sleep(0.05)
    for kind, data in events:
        if kind != "SMS":
            continue
        message = machine.GetSMS(Folder=0, Location=data["Location"])[0]
        print(json.dumps({
            "location": data["Location"],
            "number": message["Number"],
            "text": message["Text"],
            "state": message["State"],
        }), flush=True)
        break
    machine.Terminate()


if __name__ == "__main__":
    main()
