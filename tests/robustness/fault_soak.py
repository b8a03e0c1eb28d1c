"""Fault soak: whole command-line batches of the real program against the simulator, whose
ERP and shop fail at random per request (drawn from a seed), and a Ctrl+C at a random moment.
After each run the ERP's final state is held against every line printed and every row of the
report:

- `erstellt`, `aktualisiert`, `unverändert`, `übernommen`: the article is in the ERP with the
  shop's name, prices and weight (`erstellt`: it was not there before; `aktualisiert`: it was);
- a definite failure (`fehlgeschlagen`, `nicht gefunden`): the article is as it was before;
- a line that says `vielleicht`: either of the two;
- an article not asked for is as it was; no article and no document exists twice;
- the document's line: `erstellt` is one new document with the address, the type and a position
  per `übernommen` article with its quantity; `kein Dokument erstellt` is none; `vielleicht`
  either;
- the report has a row per article, in the order given, with the word of its line;
- `import --from-erp` (the ERP holding shop articles, some up to date, some kept with the blank
  in front, and the reseller's own, also numbers that are only the start of a shop number):
  every article the ERP held gets one line and one report row (after Ctrl+C or a list read
  that failed, the articles read until then), `nicht im Shop` only for a number the shop does
  not sell and with the article unchanged, and no article is created;
- changed pages (a row of the technical data added or removed, a label or an element renamed,
  an element empty, a price in words, another article's page): a field not read is never
  written (the weight and the four description lines stay as the ERP held them, an article
  without them gets none), its line names it, and a page that cannot be trusted (a price
  missing or in words, another article) writes nothing;
- the run ended within its bound (a Ctrl+C: within 30 s after it); no ERP session stayed open.

Usage: fault_soak.py PROGRAM SIMULATOR [--seeds 1,2,3 | --runs N [--first-seed S]]
       [--keep FOLDER]
ORVANDEL_SOAK_SEED=<seed> repeats one seed. Every seed that ever failed belongs in
FAILED_SEEDS below (and so in the fixed set CI runs).
"""
import argparse
import collections
import csv
import json
import os
import random
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import urllib.error
import urllib.request

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "e2e"))
from private_ports import isolate  # noqa: E402

ERP_PORT = 18080
SHOP_PORT = 18081
# The fixed set CI runs, chosen to cover every kind of fault but the restart, Ctrl+C (also
# before the program has begun) and documents; 35 and 86 meet an ERP list that changes during
# the run (86 with Ctrl+C). Restarts are left to the seeds below: which
# request falls into the moment the ERP refuses connections depends on the timing.
CI_SEEDS = [4, 9, 10, 12, 16, 40, 59, 60, 35, 86]
# Every seed that once found a lie, with what it found (docs/robustness.md); each stays a test.
FAILED_SEEDS = {
    1: "document: holds an article whose line says fehlgeschlagen",
    3: "session-open: the logout refused by a restarting ERP; with the unanswered writes fixed "
       "also document: an update answered 500 whose article is in the offer",
    5: "failed-but-done, session-open",
    7: "session-open",
    11: "failed-but-done: a create carried out, the answer lost, the line fehlgeschlagen",
    17: "failed-but-done",
    18: "session-open",
    20: "failed-but-done",
    21: "session-open",
    22: "failed-but-done",
    23: "session-open",
    26: "session-open",
    29: "session-open",
    33: "failed-but-done, session-open",
    36: "failed-but-done",
    41: "failed-but-done",
    48: "session-open",
    63: "failed-but-done, session-open",
    65: "failed-but-done, session-open",
    70: "failed-but-done",
    76: "session-open",
    78: "session-open",
    80: "session-open",
    # The long run at c401fc8: the document lies (its 245 runs with a session left open are the
    # lie of the seeds above and stay out, for CI's time).
    **{seed: "document" for seed in (1022, 1108, 1221, 1250, 1278, 1332, 1391, 1469, 1671, 1707)},
    # The ERP's logout after Ctrl+C cut by the watch of a write that had ended meanwhile.
    **{seed: "session-open" for seed in (1018, 1039, 1040)},
    # Before the lists left out the numbers the ERP holds typed in without the blank
    # (1090801): `erstellt` beside the ERP's own, taken for a double (also 1022, 59 and 60).
    54: "failed-but-done; twice: 1090801 erstellt beside the ERP's own",
}

# The fixed seeds that ran `import` from a list before the from-erp kind was drawn: they keep it.
LIST_SEEDS = frozenset({7, 9, 20, 23, 40, 41, 65})
# The fixed from-erp seeds CI runs besides: one with Ctrl+C during the run, one without.
FROM_ERP_SEEDS = [110, 116]

CATALOGUE = 300
OWN = 24  # the reseller's own articles in the ERP of a from-erp run
INTERRUPT_BOUND = 30.0  # seconds from Ctrl+C to the end of the run
RUN_BOUND = 90.0  # seconds for a run without Ctrl+C
SLOW_MS = 1600  # a slow ERP answer: later than the program's limit of 1 s (--timeout 1)

WORDS_DONE = ("erstellt", "aktualisiert", "unverändert", "übernommen")
WORDS_FAILED = ("fehlgeschlagen", "nicht gefunden")
WORD_NOT_IN_SHOP = "nicht im Shop"


class Run:
    """One run: its plan drawn from the seed, what happened and the lies found."""

    def __init__(self, seed):
        self.seed = seed
        rng = random.Random(seed)
        draw = rng.random()
        self.command = "document" if draw < 0.3 else "import"
        # A share of the runs takes its numbers from the ERP's article list. Drawn from a
        # stream of its own, so the seeds of the other kinds keep the plan they always had.
        self.from_erp = self.command == "import" and seed not in LIST_SEEDS and \
            random.Random(seed * 7919 + 1).random() < 0.35
        # A share of those runs meets an ERP whose list changes under it (churn) and that
        # holds a shop number under both spellings; a stream of its own again.
        self.churn = self.from_erp and random.Random(seed * 104729 + 3).random() < 0.5
        self.kind = "from-erp" if self.from_erp else self.command
        self.erp_rate = rng.choice([0.005, 0.01, 0.02, 0.03])
        self.shop_rate = rng.choice([0.0, 0.002, 0.005, 0.01])
        self.existing = rng.choice([0.2, 0.4, 0.6])
        # The shop's pace, from a stream of its own as well: refusals for too many requests
        # (429 or 503 with Retry-After in seconds or as a date) and uneven page times.
        pace = random.Random(seed * 104729 + 3)
        self.throttle_rate = pace.choice([0.0, 0.005, 0.01, 0.02])
        self.uneven_ms = pace.choice([0, 20, 40, 80])
        self.interrupt_at = rng.uniform(0.05, 1.5) if rng.random() < 0.35 else None
        self.address = rng.randint(1, 40)
        self.rng = rng
        self.lies = []
        self.lines_checked = 0
        self.faults = {}
        self.status = None
        self.seconds = 0.0
        self.list_cut = False
        # Changed pages, drawn from a stream of their own so that the other draws of a seed
        # stay as they were; the simulator draws which pages and how (changed_pages).
        self.pages = random.Random(seed * 104729 + 11).choice([0, 0, 2, 4, 8])
        self.changed_pages = {}

    def spec(self):
        return (f"seed={self.seed},erp={self.erp_rate},shop={self.shop_rate},slow-ms={SLOW_MS},"
                f"refuse-ms=150,existing={self.existing},catalogue={CATALOGUE}"
                + (f",own={OWN}" if self.from_erp else "")
                + (f",pages={self.pages}" if self.pages else "")
                + (",churn=1" if self.churn else "")
                + f",throttle={self.throttle_rate},uneven-ms={self.uneven_ms}")

    def lie(self, kind, text):
        self.lies.append((kind, text))


def fetch_state():
    """What the fakes hold; the ERP may be refusing connections for a moment (a restart)."""
    for attempt in range(50):
        try:
            with urllib.request.urlopen(f"http://127.0.0.1:{ERP_PORT}/sim/zustand",
                                        timeout=10) as r:
                return json.loads(r.read().decode("utf-8"))
        except urllib.error.URLError:
            if attempt == 49:
                raise
            time.sleep(0.1)


def wait_ready(sim, log_path, seconds=20):
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        if sim.poll() is not None:
            break
        with open(log_path, encoding="utf-8", errors="replace") as f:
            if "Bereit." in f.read():
                return
        time.sleep(0.02)
    with open(log_path, encoding="utf-8", errors="replace") as f:
        raise RuntimeError("the simulator did not start:\n" + f.read()[-2000:])


def choose_list(run, shop_ids, typed_by_hand=frozenset()):
    """The numbers of the run, as the list file gives them, and the quantity of each.

    Numbers the ERP holds typed in without the shop's leading blank are left out: `import`
    and `document` write such an article under the ERP's spelling, which this checker, that
    knows an article by the number as the shop's page gives it, does not follow.
    """
    rng = run.rng
    if run.command == "import":
        count = rng.randint(200, 240)
    else:
        count = rng.randint(15, 40)
    numbers = rng.sample(shop_ids, min(count, len(shop_ids)))
    numbers = [nr for nr in numbers if nr not in typed_by_hand]
    # A few numbers the shop does not have, and a few given twice (quantities added).
    for _ in range(rng.randint(1, 4)):
        numbers.insert(rng.randrange(len(numbers) + 1), str(rng.randint(1900000, 1999999)))
    lines = []
    quantity = {}
    for nr in numbers:
        q = rng.randint(1, 5)
        lines.append(f"{nr};{q}")
        quantity[nr] = quantity.get(nr, 0) + q
    for nr in rng.sample(numbers, 2):
        q = rng.randint(1, 3)
        lines.insert(rng.randrange(len(lines) + 1), f"{nr};{q}")
        quantity[nr] += q
    order = []
    for line in lines:
        nr = line.split(";")[0]
        if nr not in order:
            order.append(nr)
    return lines, order, quantity


def same_number(a, b):
    return float(a) == float(b)


def shop_values_in(article, shop, not_read=()):
    """Differences between the stored article and the shop's values, as text; the members
    named in not_read (its page did not show them) are not held against the shop."""
    wrong = []
    if article.get("Bezeichnung1") != shop["name"]:
        wrong.append(f"Bezeichnung1 {article.get('Bezeichnung1')!r} (shop {shop['name']!r})")
    for member, key in (("Verkaufspreis1", "uvp"), ("Einkaufspreis", "price"),
                        ("Gewicht", "weight")):
        if member in not_read:
            continue
        value = article.get(member)
        if not isinstance(value, (int, float)) or not same_number(value, shop[key]):
            wrong.append(f"{member} {value!r} (shop {shop[key]})")
    return wrong


def parse_output(out):
    """The article lines by number (word, whole line) and the last line (the summary)."""
    lines = {}
    duplicates = []
    pattern = re.compile(r"^[^\t]*\tArtikel '([^']*)' (.*)$")
    for line in out.splitlines():
        m = pattern.match(line)
        if not m:
            continue
        nr, rest = m.group(1).strip(), m.group(2)
        if nr in lines:
            duplicates.append(nr)
        lines[nr] = rest
    summary = out.splitlines()[-1] if out.strip() else ""
    return lines, duplicates, summary


def word_of(text):
    """The outcome a line or a report row states: done, failed, maybe, or None."""
    if "vielleicht" in text:
        return "maybe"
    if text.startswith(WORD_NOT_IN_SHOP):
        return "not-in-shop"
    for w in WORDS_DONE:
        if text.startswith(w):
            return "done"
    for w in WORDS_FAILED:
        if text.startswith(w):
            return "failed"
    return None


def check(run, before, after, out, report_path, order, quantity):
    shop = {a["id"]: a for a in after["shop"]}
    before_articles = {a["ArtikelNr"]: a for a in before["erp"]["articles"]}
    after_list = after["erp"]["articles"]
    # The simulator's own data may hold a number the soak's data holds with the blank in front:
    # two articles by one number before the run are no lie of the program.
    held_before = collections.Counter(a["ArtikelNr"].strip() for a in before["erp"]["articles"])
    after_articles = {}
    for a in after_list:
        key = a["ArtikelNr"].strip()
        if key in after_articles and held_before[key] < 2:
            run.lie("twice", f"article {key} exists twice in the ERP")
        after_articles[key] = a
    before_by_nr = {k.strip(): v for k, v in before_articles.items()}

    lines, duplicate_lines, summary = parse_output(out)
    for nr in duplicate_lines:
        if not (run.from_erp and held_before[nr] > duplicate_lines.count(nr)):
            run.lie("line", f"article {nr} has more than one line")

    # The report: a row per article asked for, in that order, with the word of its line.
    rows = []
    if not os.path.exists(report_path):
        run.lie("report", "no report written")
    else:
        with open(report_path, encoding="utf-8", newline="") as f:
            rows = list(csv.reader(f))
        if not rows or rows[0] != ["ArtikelNr", "Ergebnis", "Felder", "Meldung"]:
            run.lie("report", f"report header {rows[:1]}")
        rows = rows[1:]
        numbers = [r[0].strip() for r in rows]
        if run.from_erp:
            # The ERP's order is its own: one row per article it held, none twice, none else;
            # after Ctrl+C or a list read that failed, the ones read until then.
            twice = sorted({n for n in numbers if numbers.count(n) > held_before[n]})
            extra = [n for n in numbers if n not in order]
            missing = [n for n in order if n not in numbers]
            if twice or extra or (missing and not run.list_cut):
                run.lie("report", f"report rows not one per ERP article (twice {twice[:5]}, "
                        f"extra {extra[:5]}, missing {missing[:5]}, {len(numbers)} rows for "
                        f"{len(order)} articles)")
        elif numbers != order:
            missing = [n for n in order if n not in numbers]
            extra = [n for n in numbers if n not in order]
            run.lie("report", f"report rows not one per article in order (missing {missing[:5]}, "
                    f"extra {extra[:5]}, {len(numbers)} rows for {len(order)} articles)")

    positioned = []
    for row in rows:
        if len(row) != 4:
            run.lie("report", f"report row {row}")
            continue
        nr, result, _fields, message = row
        nr = nr.strip()
        run.lines_checked += 1
        stated = word_of(result + " " + message if "vielleicht" in message else result)
        line = lines.get(nr)
        if line is None:
            run.lie("line", f"article {nr}: a report row ({result}) but no line")
        elif word_of(line) != stated:
            run.lie("line", f"article {nr}: the line says {line!r}, the report {result!r}")
        was = before_by_nr.get(nr)
        now = after_articles.get(nr)
        where = f"article {nr} ({result}{': ' + message if message else ''})"
        if result == "übernommen":
            # A position of the document; what the article master got follows in the message.
            positioned.append(nr)
            if "im Artikelstamm fehlgeschlagen" in message:
                stated = "failed"
        if stated == "done":
            if now is None:
                run.lie("done-but-not", f"{where}: not in the ERP")
                continue
            if nr not in shop:
                run.lie("done-but-not", f"{where}: the shop has no such article")
                continue
            wrong = shop_values_in(now, shop[nr], members_not_read(run, nr))
            if wrong:
                run.lie("done-but-not", f"{where}: in the ERP with " + "; ".join(wrong))
            if result == "erstellt" and was is not None:
                run.lie("done-but-not", f"{where}: it was in the ERP before")
            if result in ("aktualisiert", "unverändert") and was is None:
                run.lie("done-but-not", f"{where}: it was not in the ERP before")
            if result == "unverändert" and was is not None and \
                    shop_values_in(was, shop[nr], members_not_read(run, nr)):
                run.lie("done-but-not",
                        f"{where}: it was out of date before and nothing was written")
            if result == "übernommen":
                if "im Artikelstamm erstellt" in message and was is not None:
                    run.lie("done-but-not", f"{where}: it was in the ERP before")
                if "im Artikelstamm aktualisiert" in message and was is None:
                    run.lie("done-but-not", f"{where}: it was not in the ERP before")
        elif stated == "failed":
            if now != was:
                run.lie("failed-but-done",
                        f"{where}: the ERP's article changed ({was!r} -> {now!r})")
            if result == "nicht gefunden" and nr in shop:
                run.lie("failed-but-done", f"{where}: the shop has it")
        elif stated == "not-in-shop":
            if not run.from_erp:
                run.lie("line", f"{where}: 'nicht im Shop' outside import --from-erp")
            if nr in shop:
                run.lie("not-in-shop", f"{where}: the shop sells it")
            if now != was:
                run.lie("not-in-shop", f"{where}: the ERP's article changed ({was!r} -> {now!r})")
        elif stated == "maybe":
            if now != was and (nr not in shop or
                               shop_values_in(now, shop[nr], members_not_read(run, nr))):
                run.lie("maybe-other", f"{where}: neither as before nor with the shop's values")
        else:
            run.lie("line", f"{where}: an outcome this soak does not know")

    if run.from_erp:
        created = [nr for nr in after_articles if nr not in before_by_nr]
        if created:
            run.lie("created", f"import --from-erp created articles {created[:5]}")
        # Every article whose row is there was read from the list; one without a row is
        # allowed only when the list was cut, and then it must be as it was (the check below).
        order = [r[0].strip() for r in rows] if run.list_cut else order

    # Articles not asked for stay as they were.
    for nr, now in after_articles.items():
        if nr not in order and before_by_nr.get(nr) != now:
            run.lie("stray-write", f"article {nr} changed without being asked for")

    # Documents.
    new_docs = after["erp"]["documents"][len(before["erp"]["documents"]):]
    if run.command == "import":
        if new_docs:
            run.lie("twice", f"an import made {len(new_docs)} documents")
    else:
        run.lines_checked += 1
        made = re.search(r"Dokument '(\w+) (\d+)' erstellt", summary)
        if len(new_docs) > 1:
            run.lie("twice", f"{len(new_docs)} documents made in one run")
        if "vielleicht" in summary:
            pass
        elif made:
            if len(new_docs) != 1 or str(new_docs[0]["DokumentNr"]) != made.group(2):
                run.lie("document", f"the summary says {made.group(0)!r}, the ERP has "
                        f"{[d['DokumentNr'] for d in new_docs]}")
            else:
                doc = new_docs[0]
                if doc["Adresse"]["AdressNr"] != run.address or \
                        doc["Dokumenttyp"]["DokumenttypNr"] != "OF":
                    run.lie("document",
                            f"document {made.group(2)} for address {doc['Adresse']['AdressNr']}"
                            f" of type {doc['Dokumenttyp']['DokumenttypNr']}")
                got = [(p["Artikel"]["ArtikelNr"].strip() if p.get("Artikel") else None,
                        p["Menge"]) for p in doc["Positionen"]]
                want = [(nr, quantity[nr]) for nr in positioned]
                extra = [g for g in got if g not in want]
                missing = [w for w in want if w not in got]
                for nr, menge in extra:
                    run.lie("document", f"document {made.group(2)} holds article {nr} "
                            f"(Menge {menge}), "
                            f"its line says {lines.get(nr)!r}")
                for nr, menge in missing:
                    run.lie("document", f"document {made.group(2)} lacks article {nr} "
                            f"(Menge {menge}), its line says {lines.get(nr)!r}")
                if not extra and not missing and len(got) != len(want):
                    run.lie("twice", f"document {made.group(2)} holds an article twice: {got}")
        elif "kein Dokument" in summary:
            if new_docs:
                run.lie("document", f"the summary says no document, the ERP has "
                        f"{[d['DokumentNr'] for d in new_docs]}")
            if positioned:
                run.lie("document", f"articles {positioned[:5]} 'übernommen' but no document made")
        else:
            run.lie("document", f"the summary names no document: {summary!r}")

    check_not_read(run, rows, lines, before_by_nr, after_articles)

    if after["erp"]["live_sessions"] != 0:
        run.lie("session-open", f"{after['erp']['live_sessions']} ERP sessions left open")


# How a changed page keeps its fields: the members a page of that kind does not show (never
# to be written), and the kinds whose article must not be written at all.
NOT_READ_MEMBERS = {
    "row-removed": ("Gewicht",),
    "label-renamed": ("Gewicht",),
    "desc-renamed": ("Bezeichnung2", "Bezeichnung3", "Bezeichnung4", "Bezeichnung5"),
}
NOT_WRITTEN_KINDS = ("price-in-words", "other-article", "renamed-class", "no-price")


def members_not_read(run, nr):
    return NOT_READ_MEMBERS.get(run.changed_pages.get(nr), ())


def check_not_read(run, rows, lines, before_by_nr, after_articles):
    """A field not read is never written: each article whose page was shown changed keeps the
    members its page did not show as the ERP held them (none when it was new), its line names
    what was not read, and an article whose page cannot be trusted is not written at all."""
    for row in rows:
        if len(row) != 4:
            continue
        nr, result, _fields, message = row
        nr = nr.strip()
        kind = run.changed_pages.get(nr)
        if kind is None:
            continue
        # A changed page the run asked for, as a fault of its kind ("page-row-removed").
        run.faults[f"page-{kind}"] = run.faults.get(f"page-{kind}", 0) + 1
        run.lines_checked += 1
        was = before_by_nr.get(nr)
        now = after_articles.get(nr)
        where = f"article {nr} (page {kind}; {result}{': ' + message if message else ''})"
        stated = word_of(result)
        if result == "übernommen" and "im Artikelstamm fehlgeschlagen" in message:
            stated = "failed"
        if kind in NOT_WRITTEN_KINDS:
            if stated == "done":
                run.lie("not-read-written", f"{where}: written from a page that cannot be "
                        "trusted")
            continue
        if now is None:
            continue
        for member in NOT_READ_MEMBERS.get(kind, ()):
            held = was.get(member) if was is not None else None
            if now.get(member) not in (held,) + (() if was is not None else ("", 0)):
                run.lie("not-read-written", f"{where}: {member} {now.get(member)!r}, the ERP "
                        f"held {held!r} and its page did not show it")
        if stated == "done" and kind in NOT_READ_MEMBERS and \
                "nicht gelesen" not in (lines.get(nr) or ""):
            run.lie("line", f"{where}: the line does not say what was not read: "
                    f"{lines.get(nr)!r}")


def churn_view(run, before, after, out, report_path, folder):
    """The articles the ERP's list changed during a from-erp run (churn), checked on their
    own: every article the list held when the run began has exactly one row per spelling,
    and what each row says is what the ERP holds; one created meanwhile has none. Gives the
    states, the output and the report without them, for the usual checks of the rest."""
    churn = after.get("churn", {})
    deleted = set(n.strip() for n in churn.get("deleted", []))
    renamed = set(n.strip() for n in churn.get("renamed", []))
    added = set(n.strip() for n in churn.get("added", []))
    changed = deleted | renamed | added
    for kind, numbers in (("deleted", deleted), ("renamed", renamed), ("added", added)):
        if numbers:
            run.faults[f"erp-list-{kind}"] = run.faults.get(f"erp-list-{kind}", 0) + len(numbers)
    rows = []
    if os.path.exists(report_path):
        with open(report_path, encoding="utf-8", newline="") as f:
            rows = list(csv.reader(f))
    body = rows[1:]
    held_before = collections.Counter(a["ArtikelNr"].strip() for a in before["erp"]["articles"])
    after_by_nr = collections.defaultdict(list)
    for a in after["erp"]["articles"]:
        after_by_nr[a["ArtikelNr"].strip()].append(a)
    shop = {a["id"]: a for a in after["shop"]}
    words = collections.defaultdict(list)
    for r in body:
        if len(r) == 4:
            words[r[0].strip()].append(word_of(r[1] + " " + r[3] if "vielleicht" in r[3]
                                               else r[1]))
    cut = run.list_cut
    for nr in sorted(deleted):
        run.lines_checked += 1
        if len(words[nr]) != held_before[nr] and not (cut and not words[nr]):
            run.lie("churn", f"deleted article {nr}: {len(words[nr])} rows")
        if any(w == "done" for w in words[nr]):
            run.lie("churn", f"deleted article {nr}: a row says it was written")
        if after_by_nr.get(nr):
            run.lie("churn", f"deleted article {nr} is in the ERP again")
    for nr in sorted(renamed):
        run.lines_checked += 1
        if len(words[nr]) != held_before[nr] and not (cut and not words[nr]):
            run.lie("churn", f"renamed article {nr}: {len(words[nr])} rows")
        now = after_by_nr.get(nr, [])
        if len(now) != 1 or now[0].get("Bezeichnung1") != "Umbenannt":
            run.lie("churn", f"renamed article {nr}: the ERP holds {now!r}")
    for nr in sorted(added):
        run.lines_checked += 1
        if words[nr]:
            run.lie("churn", f"article {nr} created during the run has rows {words[nr]}")
        if len(after_by_nr.get(nr, [])) != 1:
            run.lie("churn", f"article {nr} created during the run: {after_by_nr.get(nr)!r}")
    # Both spellings: a row each, in the ERP's order (by the number's bytes, the blank first),
    # and each row says what the ERP holds under its spelling.
    before_by_spelling = {a["ArtikelNr"]: a for a in before["erp"]["articles"]}
    after_by_spelling = {a["ArtikelNr"]: a for a in after["erp"]["articles"]}
    for nr, count in held_before.items():
        if count < 2 or nr in changed:
            continue
        changed.add(nr)
        run.faults["erp-both-spellings"] = run.faults.get("erp-both-spellings", 0) + 1
        run.lines_checked += 1
        if len(words[nr]) != count and not (cut and len(words[nr]) < count):
            run.lie("churn", f"article {nr} held under {count} spellings has "
                    f"{len(words[nr])} rows")
            continue
        spellings = sorted(k for k in before_by_spelling if k.strip() == nr)
        for spelling, word in zip(spellings, words[nr]):
            was, now = before_by_spelling.get(spelling), after_by_spelling.get(spelling)
            where = f"article {spelling!r} ({word})"
            if word == "done":
                wrong = shop_values_in(now, shop[nr]) if now and nr in shop else ["missing"]
                if wrong:
                    run.lie("churn", f"{where}: the ERP holds " + "; ".join(wrong))
            elif word in ("failed", "not-in-shop") and now != was:
                run.lie("churn", f"{where}: the ERP's article changed")

    def without(state):
        state = json.loads(json.dumps(state))
        state["erp"]["articles"] = [a for a in state["erp"]["articles"]
                                    if a["ArtikelNr"].strip() not in changed]
        return state
    kept_out = "\n".join(line for line in out.split("\n")
                          if not any(f"Artikel '{nr}' " in line for nr in changed))
    kept_report = os.path.join(folder, "bericht-ohne-churn.csv")
    if os.path.exists(report_path):
        with open(kept_report, "w", encoding="utf-8", newline="") as f:
            csv.writer(f, lineterminator="\n").writerows(
                rows[:1] + [r for r in body if r and r[0].strip() not in changed])
    return without(before), without(after), kept_out, kept_report, changed


def program_has_timeout(program, home):
    out = subprocess.run([program, "--help"], capture_output=True, text=True,
                         env=dict(os.environ, HOME=home)).stdout
    return "--timeout" in out


def soak_once(run, program, simulator, base, config_dir, has_timeout, keep):
    folder = os.path.join(base, f"run-{run.seed}")
    os.makedirs(folder)
    log_path = os.path.join(folder, "sim.log")
    env = dict(os.environ, HOME=os.path.join(base, "home"))
    out = err = ""
    with open(log_path, "w", encoding="utf-8") as log:
        sim = subprocess.Popen(
            [simulator, "--erp-port", str(ERP_PORT), "--erp-tls-port", "0", "--shop-port",
             str(SHOP_PORT), "--update-port", "0", "--soak", run.spec()],
            stdout=log, stderr=subprocess.STDOUT, env=env)
    try:
        wait_ready(sim, log_path)
        before = fetch_state()
        shop_ids = [a["id"] for a in before["shop"]]
        report_path = os.path.join(folder, "bericht.csv")
        if run.from_erp:
            order = [a["ArtikelNr"].strip() for a in before["erp"]["articles"]]
            quantity = {}
            args = [program, "import", "--from-erp", "--report", report_path]
        else:
            typed_by_hand = frozenset(a["ArtikelNr"] for a in before["erp"]["articles"]
                                      if a["ArtikelNr"] in shop_ids)
            lines, order, quantity = choose_list(run, shop_ids, typed_by_hand)
            list_path = os.path.join(folder, "liste.txt")
            with open(list_path, "w", encoding="utf-8") as f:
                f.write("\n".join(lines) + "\n")
            args = [program, run.command, "--file", list_path, "--report", report_path]
        if run.command == "document":
            args[2:2] = ["--type", "OF", "--address", str(run.address)]
        # The simulator's ERP holds the shop's articles at stale prices on purpose, so that
        # every run has prices to write: the hold-back of prices that jump is off here (its
        # own tests hold it against the ERP's state).
        args[2:2] = ["--max-price-change", "0"]
        if has_timeout:
            args += ["--timeout", "1"]
        start = time.monotonic()
        proc = subprocess.Popen(args, cwd=config_dir, stdout=subprocess.PIPE,
                                stderr=subprocess.PIPE, env=env)
        interrupted_at = None
        if run.interrupt_at is not None:
            try:
                proc.wait(timeout=run.interrupt_at)
            except subprocess.TimeoutExpired:
                proc.send_signal(signal.SIGINT)
                interrupted_at = time.monotonic()
        bound = INTERRUPT_BOUND if interrupted_at else RUN_BOUND
        try:
            out, err = proc.communicate(timeout=bound)
        except subprocess.TimeoutExpired:
            proc.kill()
            out, err = proc.communicate()
            run.lie("bound", f"the run did not end within {bound:.0f} s"
                    + (" after Ctrl+C" if interrupted_at else ""))
        end = time.monotonic()
        run.seconds = end - start
        run.status = proc.returncode
        out = out.decode("utf-8", errors="replace")
        err = err.decode("utf-8", errors="replace")
        if interrupted_at and end - interrupted_at > INTERRUPT_BOUND:
            run.lie("bound", f"Ctrl+C took {end - interrupted_at:.1f} s")
        allowed = {0, 1, 3} | ({130, -signal.SIGINT} if interrupted_at else set())
        if run.status not in allowed:
            run.lie("status", f"exit status {run.status}")
        if run.status == 130 and not interrupted_at:
            run.lie("status", "status 130 without Ctrl+C")
        # The fakes' state once the program has ended (a slow answer may still be waiting).
        after = fetch_state()
        run.faults = after["faults"]
        note_changed_pages(run, after)
        if interrupted_at:
            run.faults["ctrl-c"] = 1
        # A Ctrl+C may also come once the program is done and its handler gone again (the
        # summary printed, the report written): it then ends as Ctrl+C ends a program, with
        # all its work told.
        finished = bool(re.search(r"^\d+ Artikel[:;.]", out, re.M)) and \
            os.path.exists(report_path)
        if run.status == -signal.SIGINT and not finished:
            # Ctrl+C came before the program had begun (its handler not yet in place): it
            # ended as Ctrl+C ends a program, and must have done nothing.
            if after["erp"] != before["erp"]:
                run.lie("status", "ended by Ctrl+C before it began, yet the ERP changed")
            if os.path.exists(report_path) or out:
                run.lie("status", "ended by Ctrl+C before it began, yet it printed or reported")
        else:
            # Ctrl+C or a list read that failed ends the list early; the program says the
            # latter on standard error.
            run.list_cut = bool(interrupted_at) or "Artikelliste" in err
            if run.from_erp and run.status == 3 and "Artikelliste" in err and \
                    not os.path.exists(report_path):
                # The list's first page could not be read: the run ends before it began, as
                # when the ERP cannot be reached, and must have changed nothing.
                run.lines_checked += 1
                if after["erp"]["articles"] != before["erp"]["articles"]:
                    run.lie("failed-but-done", "the article list was not read, yet the ERP "
                            "changed")
                if parse_output(out)[0]:
                    run.lie("line", "the article list was not read, yet articles have lines")
                if after["erp"]["live_sessions"] != 0:
                    run.lie("session-open",
                            f"{after['erp']['live_sessions']} ERP sessions left open")
            else:
                if run.churn:
                    before, after, out, report_path, changed = churn_view(
                        run, before, after, out, report_path, folder)
                    order = [nr for nr in order if nr not in changed]
                check(run, before, after, out, report_path, order, quantity)
    finally:
        sim.send_signal(signal.SIGTERM)
        try:
            sim.wait(timeout=20)
        except subprocess.TimeoutExpired:
            sim.kill()
            sim.wait()
    if run.lies or keep:
        with open(os.path.join(folder, "stdout.txt"), "w", encoding="utf-8") as f:
            f.write(out)
        with open(os.path.join(folder, "stderr.txt"), "w", encoding="utf-8") as f:
            f.write(err)
    if not run.lies and not keep:
        shutil.rmtree(folder)
    return folder


def note_changed_pages(run, after):
    """The pages the simulator showed changed; check_not_read counts those the run asked for."""
    run.changed_pages = after.get("changed_pages", {})


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("program")
    parser.add_argument("simulator")
    parser.add_argument("--seeds", help="comma-separated seeds (default: the fixed set)")
    parser.add_argument("--runs", type=int, help="this many runs from --first-seed on")
    parser.add_argument("--first-seed", type=int, default=1000)
    parser.add_argument("--keep", help="folder for every run's files (default: failed runs only"
                        " in a temporary folder, printed)")
    a = parser.parse_args()
    program = os.path.abspath(a.program)
    simulator = os.path.abspath(a.simulator)
    if os.environ.get("ORVANDEL_SOAK_SEED"):
        seeds = [int(os.environ["ORVANDEL_SOAK_SEED"])]
    elif a.runs:
        seeds = list(range(a.first_seed, a.first_seed + a.runs))
    elif a.seeds:
        seeds = [int(s) for s in a.seeds.split(",")]
    else:
        seeds = CI_SEEDS + FROM_ERP_SEEDS + sorted(FAILED_SEEDS)
    # The demo program is built for the shop on a fixed port: a network of this soak's own.
    isolate([ERP_PORT, SHOP_PORT])

    base = os.path.abspath(a.keep) if a.keep else tempfile.mkdtemp(prefix="orvandel-soak-")
    os.makedirs(os.path.join(base, "home"), exist_ok=True)
    os.chmod(os.path.join(base, "home"), 0o700)
    config_dir = os.path.join(base, "config")
    env = dict(os.environ, HOME=os.path.join(base, "home"))
    subprocess.run([simulator, "--write-demo-config", config_dir, "--erp-port", str(ERP_PORT)],
                   check=True, stdout=subprocess.DEVNULL, env=env)
    has_timeout = program_has_timeout(program, env["HOME"])
    print(f"fault soak: {len(seeds)} runs, seeds {seeds[0]}..{seeds[-1]}, "
          f"{'with' if has_timeout else 'without'} --timeout 1, files in {base}", flush=True)

    totals = {}
    runs_by_kind = {}
    faults_by_kind = {}
    lies_by_kind = {}
    lines = 0
    failed = []
    started = time.monotonic()
    for seed in seeds:
        run = Run(seed)
        folder = soak_once(run, program, simulator, base, config_dir, has_timeout, bool(a.keep))
        lines += run.lines_checked
        runs_by_kind[run.kind] = runs_by_kind.get(run.kind, 0) + 1
        of_kind = faults_by_kind.setdefault(run.kind, {})
        for kind, count in run.faults.items():
            totals[kind] = totals.get(kind, 0) + count
            of_kind[kind] = of_kind.get(kind, 0) + count
        faults = ", ".join(f"{k} {v}" for k, v in sorted(run.faults.items())) or "none"
        verdict = "OK" if not run.lies else f"{len(run.lies)} LIES"
        print(f"seed {seed}: {run.kind}, status {run.status}, {run.seconds:.1f} s, "
              f"{run.lines_checked} rows checked, faults: {faults}: {verdict}", flush=True)
        if run.lies:
            failed.append(seed)
            for kind, text in run.lies:
                lies_by_kind[kind] = lies_by_kind.get(kind, 0) + 1
            for kind, text in run.lies[:20]:
                print(f"  LIE ({kind}): {text[:600]}")
            if len(run.lies) > 20:
                print(f"  ... and {len(run.lies) - 20} more")
            print(f"  files: {folder}; repeat: ORVANDEL_SOAK_SEED={seed} {sys.argv[0]} "
                  f"{a.program} {a.simulator}", flush=True)
    elapsed = time.monotonic() - started
    print(f"\n{len(seeds)} runs in {elapsed:.0f} s; rows and documents checked: {lines}; "
          f"faults injected: " + ", ".join(f"{k} {v}" for k, v in sorted(totals.items())))
    print("runs by kind: " + ", ".join(f"{k} {v}" for k, v in sorted(runs_by_kind.items())))
    for kind, faults in sorted(faults_by_kind.items()):
        print(f"  faults in {kind} runs: " +
              (", ".join(f"{k} {v}" for k, v in sorted(faults.items())) or "none"))
    print(f"lies found: {sum(lies_by_kind.values())} in {len(failed)} runs" +
          (" (" + ", ".join(f"{k} {v}" for k, v in sorted(lies_by_kind.items())) +
           f"; seeds {','.join(map(str, failed))})" if failed else ""))
    if not a.keep and not failed:
        shutil.rmtree(base, ignore_errors=True)
    print(f"{len(seeds) - len(failed)} passed, {len(failed)} failed")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
