"""Reads a vCard file with python3-vobject, a parser we did not write, and
prints what it understood of each card as JSON: its FN, the family and
given name of its N, its telephone numbers and e-mail addresses, its NOTE,
and how many properties it has. Exits non-zero when vobject refuses the
file or a card lacks FN."""
import json
import sys

import vobject


def text(component, name):
    child = getattr(component, name.lower(), None)
    return None if child is None else child.value


def main(path):
    with open(path, encoding="utf-8", newline="") as f:
        data = f.read()
    cards = []
    for card in vobject.readComponents(data, validate=True):
        if card.name != "VCARD":
            raise SystemExit("not a card: " + card.name)
        n = getattr(card, "n", None)
        cards.append({
            "fn": text(card, "FN"),
            "family": n.value.family if n is not None else None,
            "given": n.value.given if n is not None else None,
            "tel": [c.value for c in card.contents.get("tel", [])],
            "email": [c.value for c in card.contents.get("email", [])],
            "note": text(card, "NOTE"),
            "properties": sum(len(v) for v in card.contents.values()),
        })
        if cards[-1]["fn"] is None:
            raise SystemExit("a card without FN")
    json.dump(cards, sys.stdout, ensure_ascii=False, indent=1)


if __name__ == "__main__":
    main(sys.argv[1])
