# Writes phone book entries as an outside AT client would, with python3-gammu, and reads them back.
# Usage: gammu_phonebook.py <gammurc> <location> <name> <number> [<location> <name> <number> ...]
# Prints one JSON line per entry read back: its location, name and number.
# Any gammu error ends the script with a non-zero exit.
import json
import sys

import gammu


def main():
    machine = gammu.StateMachine()
    machine.ReadConfig(Filename=sys.argv[1])
    machine.Init()
    entries = [sys.argv[i:i + 3] for i in range(2, len(sys.argv), 3)]
    for location, name, number in entries:
        machine.SetMemory({"MemoryType": "SM", "Location": int(location), "Entries": [
            {"Type": "Text_Name", "Value": name},
            {"Type": "Number_General", "Value": number},
        ]})
    for location, _, _ in entries:
        read = machine.GetMemory(Type="SM", Location=int(location))
        fields = {entry["Type"]: entry["Value"] for entry in read["Entries"]}
        print(json.dumps({
            "location": read["Location"],
            "name": fields.get("Text_Name"),
            "number": fields.get("Number_General"),
        }), flush=True)
    machine.Terminate()


if __name__ == "__main__":
    main()
