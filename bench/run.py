#!/usr/bin/python3
"""Runs every benchmark of a release build and prints the table of results.

    run.py --build DIR [--smoke] [--only NAME,...] [--out FILE] [--doc FILE]

--smoke runs each benchmark once with tiny sizes and gives no verdicts (CI keeps them
building and running). Without it the figures are measured at full size, the verdicts are
given against the goals, and the table (with the machine it ran on) is also written to
--out (default DIR/bench/results.md); with --doc the table and the machine line also replace
what stands between the markers "<!-- bench-table -->" and "<!-- /bench-table -->" in that
file (docs/performance.md). --only runs the named scenarios alone (see SCENARIOS); with
--doc their rows then replace theirs in the document's table, the others stay, and a line
says when and where they were taken. The exit status is 0 when every benchmark ran and the
two scrapers agreed, whatever the verdicts.
"""
import argparse
import datetime
import json
import os
import platform
import statistics
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
# The scenarios by name (--only), with the rows of the table each gives.
SCENARIOS = {
    "pages": "1, 2",
    "cpu": "3, 4, 7",
    "startup": "5",
    "memory": "6",
    "batch": "8",
    "from-erp": "9 (with 8)",
    "long-tail-list": "10",
    "long-tail-erp": "11",
    "memory-100k": "12",
    "throttled": "13",
}
# The times of the long-tailed shop are drawn from this seed, the same in every run.
LONG_TAIL_SEED = "1"
PAGES = [("page-20k.html", "20 KB"), ("page-150k.html", "150 KB"), ("page-1m.html", "1 MB")]


def run(cmd, **kwargs):
    """Runs a command, echoing it on stderr; its standard output as text."""
    print("+ " + " ".join(cmd), file=sys.stderr, flush=True)
    done = subprocess.run(cmd, stdout=subprocess.PIPE, text=True, **kwargs)
    if done.returncode != 0:
        raise RuntimeError("%s ended with status %d:\n%s" % (cmd[0], done.returncode, done.stdout))
    return done.stdout


def result_lines(text):
    return {r["scenario"]: r for r in (json.loads(l) for l in text.splitlines() if l.startswith("{"))}


def machine():
    model = "unknown"
    try:
        with open("/proc/cpuinfo") as f:
            for line in f:
                if line.startswith("model name"):
                    model = line.split(":", 1)[1].strip()
                    break
    except OSError:
        pass
    return {
        "cpu": model,
        "nproc": len(os.sched_getaffinity(0)),
        "kernel": platform.release(),
        "load": os.getloadavg(),
        "date": datetime.datetime.now().strftime("%Y-%m-%d %H:%M"),
    }


def fmt_ms(v):
    return "%.0f ms" % v if v >= 100 else "%.1f ms" % v


def fmt_time(us):
    if us >= 1000:
        return "%.2f ms" % (us / 1000)
    if us >= 1:
        return "%.1f µs" % us
    return "%.0f ns" % (us * 1000)


def verdict(ok, smoke):
    if smoke:
        return "(smoke)"
    return "met" if ok else "MISSED"


def long_tail_row(number, what, r, smoke):
    """A row of a run against the long-tailed shop: the page span as the shop saw it against
    the greedy floor of the times it drew."""
    return (number, what,
            "page span ≤ 1.02 × greedy floor, at most 5 pages at once",
            "span %s / greedy floor %s = **%.3f** (%d pages, at most %d at once; wall %s, "
            "status %d)" % (
                fmt_ms(r["page_span_ms"]), fmt_ms(r["greedy_floor_ms"]), r["span_ratio"],
                r["pages_served"], r["pages_at_once"], fmt_ms(r["wall_ms"]), r["exit_status"]),
            verdict(r["span_ratio"] <= 1.02 and r["pages_at_once"] <= 5
                    and r["exit_status"] == 0, smoke))


LONG_TAIL_TIMES = ("pages lognormal (median 250 ms, 60 ms to 2 s), searches lognormal (median "
                   "120 ms, 30 ms to 1 s), drawn per request from seed %s" % LONG_TAIL_SEED)


def long_tail_list(bench, smoke):
    """10: numbers from a list against the long-tailed shop."""
    n = "10" if smoke else "1000"
    r = result_lines(run([os.path.join(bench, "orvandel-bench-batch"), "--articles", n,
                          "--long-tail", LONG_TAIL_SEED, "--erp-delay-ms", "2" if smoke else "20",
                          "--connect-delay-ms", "2" if smoke else "20"]))["batch_import"]
    return long_tail_row("10", "Long-tailed shop, a list (`import --file`): %d numbers; %s; ERP "
                         "answers after %s ms, both over HTTPS, a new connection 2 × %d ms" % (
                             r["articles"], LONG_TAIL_TIMES, "2" if smoke else "20",
                             r["connect_delay_ms"]), r, smoke)


def long_tail_erp(bench, smoke):
    """11: the ERP's own articles against the long-tailed shop."""
    if smoke:
        sizes = ["--articles", "40", "--not-in-shop", "8", "--erp-delay-ms", "2",
                 "--connect-delay-ms", "2"]
    else:
        sizes = []
    r = result_lines(run([os.path.join(bench, "orvandel-bench-from-erp"), "--long-tail",
                          LONG_TAIL_SEED] + sizes))["erp_update"]
    return long_tail_row("11", "Long-tailed shop, the ERP's articles (`import --from-erp --fields "
                         "Einkaufspreis,Verkaufspreis1`): %d ERP articles, %d not in the shop; %s; "
                         "ERP answers after %d ms; report: %d aktualisiert, %d unverändert, %d "
                         "nicht im Shop, %d fehlgeschlagen" % (
                             r["articles"], r["not_in_shop"], LONG_TAIL_TIMES, r["erp_delay_ms"],
                             r["report_updated"], r["report_unchanged"], r["report_not_in_shop"],
                             r["report_failed"]), r, smoke)


def memory_100k(bench, smoke):
    """12: the ERP's own articles at 100,000 with every answer at once; memory, and CPU per
    article against the same run at 10,000."""
    def at(n):
        return result_lines(run([os.path.join(bench, "orvandel-bench-from-erp"), "--articles",
                                 str(n), "--page-delay-ms", "0", "--search-delay-ms", "0",
                                 "--erp-delay-ms", "0", "--connect-delay-ms", "0"]))["erp_update"]
    small, large = (at(200), at(400)) if smoke else (at(10000), at(100000))
    cpu = large["cpu_ms_per_shop_article"] / small["cpu_ms_per_shop_article"]
    counted = large["report_updated"] + large["report_unchanged"] + large["report_not_in_shop"]
    return ("12", "Memory of a long run: the ERP's articles (`import --from-erp --fields "
            "Einkaufspreis,Verkaufspreis1`), %d ERP articles, %d not in the shop, %d with a "
            "changed price; pages, searches and the ERP answered at once (HTTPS), against the same "
            "run at %d" % (large["articles"], large["not_in_shop"], large["changed"],
                           small["articles"]),
            "peak < 30 MiB, CPU per article of the shop's no worse than at %d (within 10 %%)" % (
                small["articles"]),
            "**%.1f MiB** (%.1f MiB at %d); CPU per article of the shop's %.2f ms (%.2f ms at %d, "
            "× %.2f); wall %s (%s at %d); report: %d aktualisiert, %d unverändert, %d nicht im "
            "Shop, %d fehlgeschlagen" % (
                large["peak_rss_mib"], small["peak_rss_mib"], small["articles"],
                large["cpu_ms_per_shop_article"], small["cpu_ms_per_shop_article"],
                small["articles"], cpu, fmt_s(large["wall_ms"]), fmt_s(small["wall_ms"]),
                small["articles"], large["report_updated"], large["report_unchanged"],
                large["report_not_in_shop"], large["report_failed"]),
            verdict(large["peak_rss_mib"] < 30 and cpu <= 1.10 and large["exit_status"] == 0
                    and counted == large["articles"], smoke))


def fmt_s(ms):
    return "%.1f s" % (ms / 1000)


def merged_table(doc_block, rows):
    """The document's table with the rows of these numbers replaced by the new ones."""
    numbers = {r[0] for r in rows}
    kept = []
    for line in doc_block.splitlines():
        if not line.startswith("| "):
            continue
        cells = line.split(" | ")
        number = cells[0][2:].strip()
        if number.isdigit() and number not in numbers:
            kept.append((int(number), line))
    kept += [(int(r[0]), "| %s | %s | %s | %s | %s |" % r) for r in rows]
    kept.sort(key=lambda k: k[0])
    return [line for _, line in kept]


def throttled_shop_row(bench, smoke):
    """13: a shop that allows R pages a second and answers 429 with Retry-After beyond."""
    if smoke:
        args = ["--articles", "20", "--rate", "10", "--page-median-ms", "20"]
    else:
        args = ["--articles", "1000", "--rate", "10", "--page-median-ms", "50"]
    t = result_lines(run([os.path.join(bench, "orvandel-bench-throttled")] + args))[
        "throttled_shop"]
    return ("13", "A shop that allows %d article pages a second and answers 429 with "
            "Retry-After beyond: %d numbers from a list, pages in uneven times (median %d ms, "
            "long tail), over HTTPS" % (t["rate"], t["articles"], t["page_median_ms"]),
            "none failed, ≤ 1.15 × N / R, a few 429 a second at most",
            "%s / allowance %s = **%.3f**; %d created, %d failed; %d refusals (%.2f a second, "
            "at most %d in one second)" % (
                fmt_ms(t["wall_ms"]), fmt_ms(t["allowance_ms"]), t["ratio"], t["created"],
                t["failed"], t["refusals"], t["refusals_per_second"],
                t["most_refusals_in_a_second"]),
            verdict(t["failed"] == 0 and t["exit_status"] == 0 and t["ratio"] <= 1.15
                    and t["most_refusals_in_a_second"] <= 5, smoke))


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", required=True)
    parser.add_argument("--smoke", action="store_true")
    parser.add_argument("--out")
    parser.add_argument("--doc")
    parser.add_argument("--only", help="scenarios to run alone, by name: " + ", ".join(
        "%s (row %s)" % (k, v) for k, v in SCENARIOS.items()))
    args = parser.parse_args()
    bench = os.path.join(args.build, "bench")
    program = os.path.join(args.build, "src", "app", "orvandel")
    smoke = args.smoke
    host_before = machine()

    def per_op_us(b, clock="cpu_time"):
        """Time per operation in µs: CPU time for computing work (fair on a shared machine),
        wall time where the operation waits on the disk."""
        scale = {"ns": 1e-3, "us": 1.0, "ms": 1e3, "s": 1e6}[b["time_unit"]]
        return b[clock] * scale

    rows = []  # (number, scenario, goal, measured, verdict)

    only = set(args.only.split(",")) if args.only else set(SCENARIOS)
    unknown = only - set(SCENARIOS)
    if unknown:
        raise RuntimeError("unknown scenario(s) %s; known: %s" % (
            ", ".join(sorted(unknown)), ", ".join(SCENARIOS)))
    # Row 9 holds its CPU per article against row 8's batch.
    if "from-erp" in only:
        only.add("batch")

    if "pages" in only:
        # 1 and 2: waiting on the peers.
        if smoke:
            io_args = ["--pages", "5", "--page-delay-ms", "20", "--lines", "5",
                       "--cart-page-delay-ms", "20", "--articles", "3",
                       "--erp-delay-ms", "2", "--connect-delay-ms", "2", "--runs", "1"]
        else:
            io_args = ["--runs", "3"]
        io = result_lines(run([os.path.join(bench, "orvandel-bench-io")] + io_args))
        p = io["article_pages"]
        rows.append(("1", "Article pages: %d pages over HTTPS, each answered after %d ms, read 5 at a "
                     "time (GetArticleFull); a new connection costs 2 × %d ms (TCP, TLS)" % (
                         p["pages"], p["delay_ms"], p["connect_delay_ms"]),
                     "≤ 1.05 × ideal, 5 in flight",
                     "%s / ideal %s = **%.3f** (%d records, at most %d requests at once; %d new "
                     "connection(s), %d full and %d resumed TLS handshake(s))" % (
                         fmt_ms(p["measured_ms"]), fmt_ms(p["ideal_ms"]), p["ratio"], p["records"],
                         p["max_in_flight"], p["connections"], p["full_handshakes"],
                         p["resumed_handshakes"]),
                     verdict(p["ratio"] <= 1.05 and p["max_in_flight"] == 5, smoke)))
        c = io["cart_pages"]
        rows.append(("1", "Cart import, its page phase: the cart of %d lines read in the logged-in "
                     "session, then its pages over HTTPS, each answered after %d ms, 5 at a time; a "
                     "new connection 2 × %d ms" % (c["lines"], c["delay_ms"], c["connect_delay_ms"]),
                     "≤ 1.02 × ideal, 5 in flight",
                     "%s / ideal %s = **%.3f** (%d records, at most %d requests at once, %d new "
                     "connection(s); a round's last request at most %.1f ms after its ideal time)" % (
                         fmt_ms(c["measured_ms"]), fmt_ms(c["ideal_ms"]), c["ratio"], c["records"],
                         c["max_in_flight"], c["connections"], c["latest_round_ms"]),
                     verdict(c["ratio"] <= 1.02 and c["max_in_flight"] == 5, smoke)))
        i = io["article_import"]
        rows.append(("2", "Article import: %d articles into the ERP over HTTPS, every answer after "
                     "%d ms, a new connection 2 × %d ms (CreateArticlesFromAlltron)" % (
                         i["articles"], i["delay_ms"], i["connect_delay_ms"]),
                     "≤ 1.10 × ideal, one connection",
                     "%s / ideal %s (%d requests) = **%.3f**; %d requests, %d TCP connection(s), "
                     "%d full and %d resumed TLS handshake(s)" % (
                         fmt_ms(i["measured_ms"]), fmt_ms(i["ideal_ms"]), i["ideal_requests"],
                         i["ratio"], i["requests"], i["connections"], i["full_handshakes"],
                         i["resumed_handshakes"]),
                     verdict(i["ratio"] <= 1.10 and i["connections"] == 1, smoke)))

    if "cpu" in only:
        # 3, 4 and 7: computing work, with the baseline script (python/scrape_bs4.py) on the same
        # pages.
        cpu_bin = os.path.join(bench, "orvandel-bench-cpu")
        with tempfile.TemporaryDirectory(prefix="orvandel-bench-") as tmp:
            run([cpu_bin, "--write-pages", tmp])
            pages = [os.path.join(tmp, f) for f, _ in PAGES]
            # Both scrapers must read the same record from every page.
            for page in pages:
                ours = json.loads(run([cpu_bin, "--extract", page]))
                theirs = json.loads(run(["/usr/bin/python3", os.path.join(HERE, "python", "scrape_bs4.py"),
                                         "--extract", page]))
                if ours != theirs or len(ours) != 1:
                    raise RuntimeError("the scrapers disagree on %s:\n%s\n%s" % (page, ours, theirs))
            def google_benchmark(name, flags):
                out = os.path.join(tmp, name + ".json")
                run([cpu_bin, "--benchmark_out=" + out, "--benchmark_out_format=json"] + flags)
                with open(out) as f:
                    return {b["name"]: b for b in json.load(f)["benchmarks"]}

            # The two scrapers take turns in short rounds, and the ratio is taken within each
            # round: on a shared machine a neighbour's burst then hits both sides of a ratio.
            # The median round counts.
            rounds = 1 if smoke else 8
            scrape_ours = [[] for _ in PAGES]
            scrape_py = [[] for _ in PAGES]
            lxml_parse = [[] for _ in PAGES]
            for _ in range(rounds):
                b = google_benchmark("scrape", ["--benchmark_filter=BM_ScrapeArticlePage",
                                                "--benchmark_min_time=%s" % ("0.001" if smoke else "0.2")])
                for n in range(len(PAGES)):
                    scrape_ours[n].append(1e6 / per_op_us(b["BM_ScrapeArticlePage/%d" % n]))
                py = [json.loads(l) for l in run(
                    ["/usr/bin/python3", os.path.join(HERE, "python", "scrape_bs4.py"),
                     "--min-time", "0" if smoke else "0.5"] + pages).splitlines()]
                for n, r in enumerate(py):
                    scrape_py[n].append(r["pages_per_second"])
                    lxml_parse[n].append(r["lxml_parse_pages_per_second"])
            gb_args = ["--benchmark_filter=-BM_ScrapeArticlePage"]
            if smoke:
                gb_args += ["--benchmark_min_time=0.001", "--list-entries", "100"]
            else:
                gb_args += ["--benchmark_min_time=1"]
            gb = google_benchmark("cpu", gb_args)

        for n, (_, label) in enumerate(PAGES):
            ratios = [o / p for o, p in zip(scrape_ours[n], scrape_py[n])]
            ratio = statistics.median(ratios)
            rows.append(("3", "Scraping CPU: parse one %s article page and extract every field" % label,
                         "≥ 20 × Python (bs4 + lxml)",
                         "%.0f pages/s vs %.1f pages/s = **%.1f ×** (median of %d rounds, from %.1f "
                         "to %.1f; lxml's parse alone: %.0f pages/s)" % (
                             statistics.median(scrape_ours[n]), statistics.median(scrape_py[n]),
                             ratio, len(ratios), min(ratios), max(ratios),
                             statistics.median(lxml_parse[n])),
                         verdict(ratio >= 20, smoke)))
        s = gb["BM_SuggestionDecode"]
        rows.append(("4", "Suggestions: decode a reply with 50 items (%.0f KB)" % (
            s["reply_bytes"] / 1024), "time per operation", "**%s**" % fmt_time(per_op_us(s)), "—"))
        rows.append(("4", "Configuration read (file into the store, record with secrets opened)",
                     "time per operation", "**%s**" % fmt_time(per_op_us(gb["BM_ConfigRead"])), "—"))
        for name, label in (("BM_ConfigWrite", "Configuration write (a setter: whole file, atomic)"),
                            ("BM_ConfigWriteSecret",
                             "Configuration write of a secret (sealed, then written)")):
            rows.append(("4", label, "time per operation",
                         "**%s** wall, of which %s CPU (the rest is the flush to disk)" % (
                             fmt_time(per_op_us(gb[name], "real_time")), fmt_time(per_op_us(gb[name]))),
                         "—"))
        d = gb["BM_DocumentJson/100"]
        rows.append(("4", "JSON encoding of a document with %d positions (%.0f KB)" % (
            d["positions"], d["json_bytes"] / 1024), "time per operation",
            "**%s**" % fmt_time(per_op_us(d)), "—"))

        # 7: selection list.
        k = gb["BM_SelectionListKey"]
        rows.append(("7", "Selection list: one key press and the redrawn frame, %d entries in search "
                     "mode" % k["entries"], "< 1 ms", "**%s**" % fmt_time(per_op_us(k)),
                     verdict(per_op_us(k) < 1000, smoke)))

    if "startup" in only:
        # 5: start-up of the real program.
        st = result_lines(run([os.path.join(bench, "orvandel-bench-startup"), "--program", program,
                               "--floor", os.path.join(bench, "orvandel-bench-hello-curl"),
                               "--bare", os.path.join(bench, "orvandel-bench-hello"),
                               "--runs", "1" if smoke else "15"]))["startup"]
        rows.append(("5", "Start-up: process start to main menu drawn, less the one-second pause",
                     "< 20 ms",
                     "**%.1f ms** (start to menu %s, pause %s; banner after %s, menu %s after the "
                     "pause. Floor: a program loading the same libraries prints after %s, one "
                     "loading only the C library after %s)" % (
                         st["beyond_pause_ms"], fmt_ms(st["start_to_menu_ms"]), fmt_ms(st["pause_ms"]),
                         fmt_ms(st["start_to_banner_ms"]), fmt_ms(st["after_pause_ms"]),
                         fmt_ms(st["floor_ms"]), fmt_ms(st["bare_ms"])),
                     verdict(st["beyond_pause_ms"] < 20, smoke)))

    if "memory" in only:
        # 6: memory of an import.
        m = result_lines(run([os.path.join(bench, "orvandel-bench-memory"),
                              "--articles", "20" if smoke else "500"]))["import_memory"]
        peak_bytes = m["peak_rss_mib"] * 1024 * 1024
        rows.append(("6", "Memory: peak resident size of a cart import of %d articles (pages read, "
                     "articles written over HTTPS)" % m["articles"], "< 40 MB",
                     "**%.1f MB** (%.1f MB at start; %d created in %s)" % (
                         peak_bytes / 1e6, m["rss_start_mib"] * 1024 * 1024 / 1e6, m["created"],
                         fmt_ms(m["wall_ms"])),
                     verdict(peak_bytes < 40e6, smoke)))

    if "batch" in only:
        # 8: a batch import from the command line; CPU per article at two sizes.
        def batch(n, *delays):
            return result_lines(run([os.path.join(bench, "orvandel-bench-batch"), "--articles",
                                     str(n)] + list(delays)))["batch_import"]
        if smoke:
            sizes = [batch(n, "--page-delay-ms", "20", "--erp-delay-ms", "2", "--connect-delay-ms",
                           "2") for n in (5, 10)]
        else:
            sizes = [batch(50), batch(500)]
        small, large = sizes
        flat = large["cpu_ms_per_article"] / small["cpu_ms_per_article"]
        rows.append(("8", "Batch import from the command line: %d numbers, pages after %s ms (5 at a "
                     "time), ERP answers after %s ms (one at a time), both over HTTPS, a new "
                     "connection 2 × %d ms (TCP, TLS)" % (
                         large["articles"], "20" if smoke else "200", "2" if smoke else "20",
                         large["connect_delay_ms"]),
                     "≤ 1.05 × floor, one ERP connection, < 40 MB, CPU per article flat within 20 %",
                     "%s / floor %s (the longer of pages %s and ERP %s, each over kept-alive "
                     "connections) = **%.3f** (ideal of the two in a row %s: %.3f); ERP: %d "
                     "connection(s) (floor 1), %d full and %d resumed TLS handshake(s) (floor 1 "
                     "full); shop: %d connection(s) (floor 5), %d full and %d resumed handshake(s) "
                     "(floor 5 full: five opened at once); **%.1f MB**; CPU per article %.2f ms at %d, %.2f ms at %d "
                     "(× %.2f)" % (
                         fmt_ms(large["wall_ms"]), fmt_ms(large["floor_ms"]),
                         fmt_ms(large["pages_ideal_ms"]), fmt_ms(large["erp_ideal_ms"]),
                         large["floor_ratio"], fmt_ms(large["ideal_ms"]), large["ratio"],
                         large["erp_connections"], large["erp_full_handshakes"],
                         large["erp_resumed_handshakes"], large["shop_connections"],
                         large["shop_full_handshakes"], large["shop_resumed_handshakes"],
                         large["peak_rss_mib"] * 1024 * 1024 / 1e6,
                         small["cpu_ms_per_article"], small["articles"],
                         large["cpu_ms_per_article"], large["articles"], flat),
                     verdict(large["floor_ratio"] <= 1.05 and large["erp_connections"] == 1
                             and large["peak_rss_mib"] * 1024 * 1024 < 40e6
                             and flat <= 1.2 and large["exit_status"] == 0, smoke)))

    if "from-erp" in only:
        # 9: the ERP's own articles updated from the shop; CPU per article against row 8's batch.
        def erp_update(*args):
            return result_lines(run([os.path.join(bench, "orvandel-bench-from-erp")] +
                                    list(args)))["erp_update"]
        if smoke:
            u = erp_update("--articles", "40", "--not-in-shop", "8", "--page-delay-ms", "20",
                           "--erp-delay-ms", "2", "--connect-delay-ms", "2")
        else:
            u = erp_update()
        cpu_vs_batch = u["cpu_ms_per_shop_article"] / large["cpu_ms_per_article"]
        rows.append(("9", "ERP articles updated from the shop (`import --from-erp --fields "
                     "Einkaufspreis,Verkaufspreis1`): %d ERP articles, %d not in the shop, %d with a "
                     "changed price; pages after %d ms (5 at a time), ERP answers after %d ms (one "
                     "at a time, the list read %d at a time), both over HTTPS, a new connection "
                     "2 × %d ms" % (u["articles"], u["not_in_shop"], u["changed"], u["page_delay_ms"],
                                    u["erp_delay_ms"], 1000, u["connect_delay_ms"]),
                     "≤ 1.05 × floor, < 30 MiB, CPU per article of the shop's no worse than row 8's",
                     "%s / floor %s (the longer of pages %s and ERP %s, %d requests with the list "
                     "reads) = **%.3f**; **%.1f MiB**; CPU per article of the shop's %.2f ms (%.2f "
                     "per ERP article; row 8: %.2f ms, × %.2f); report: %d aktualisiert, %d "
                     "unverändert, %d nicht im Shop, %d fehlgeschlagen" % (
                         fmt_ms(u["wall_ms"]), fmt_ms(u["floor_ms"]), fmt_ms(u["pages_ideal_ms"]),
                         fmt_ms(u["erp_ideal_ms"]), u["erp_requests_floor"], u["floor_ratio"],
                         u["peak_rss_mib"], u["cpu_ms_per_shop_article"], u["cpu_ms_per_article"],
                         large["cpu_ms_per_article"], cpu_vs_batch, u["report_updated"],
                         u["report_unchanged"], u["report_not_in_shop"], u["report_failed"]),
                     verdict(u["floor_ratio"] <= 1.05 and u["peak_rss_mib"] < 30
                             and cpu_vs_batch <= 1.0 and u["exit_status"] == 0, smoke)))

    if "long-tail-list" in only:
        rows.append(long_tail_list(bench, smoke))
    if "long-tail-erp" in only:
        rows.append(long_tail_erp(bench, smoke))
    if "memory-100k" in only:
        rows.append(memory_100k(bench, smoke))
    if "throttled" in only:
        rows.append(throttled_shop_row(bench, smoke))

    rows.sort(key=lambda r: int(r[0]))
    host_after = machine()
    lines = ["| # | Scenario | Goal | Measured | Verdict |", "|---|---|---|---|---|"]
    lines += ["| %s | %s | %s | %s | %s |" % r for r in rows]
    table = "\n".join(lines)
    about = ("Machine: %s, %d cores (nproc), Linux %s. Load average (1, 5, 15 min) before the run "
             "%.2f, %.2f, %.2f; after it %.2f, %.2f, %.2f. Run %s%s." % (
                 host_before["cpu"], host_before["nproc"], host_before["kernel"],
                 *host_before["load"], *host_after["load"], host_before["date"],
                 ", smoke mode (tiny sizes, no verdicts)" if smoke else ""))
    print()
    print(table)
    print()
    print(about)
    if not smoke:
        out = args.out or os.path.join(bench, "results.md")
        with open(out, "w") as f:
            f.write(table + "\n\n" + about + "\n")
        print("\n(written to %s)" % out)
        if args.doc:
            with open(args.doc) as f:
                doc = f.read()
            start, end = "<!-- bench-table -->", "<!-- /bench-table -->"
            if start not in doc or end not in doc:
                raise RuntimeError("%s has no table markers" % args.doc)
            head, rest = doc.split(start, 1)
            block, tail = rest.split(end, 1)
            if args.only:
                # The other rows stay as they were taken; the machine lines of the whole run
                # stay, and one line for these rows replaces an earlier one for the same rows.
                numbers = sorted({r[0] for r in rows}, key=int)
                mark = "%s %s taken alone. " % ("Row" if len(numbers) == 1 else "Rows",
                                                ", ".join(numbers))
                notes = [l for l in block.splitlines()
                         if l and not l.startswith("|") and not l.startswith(mark)]
                body = "\n".join(lines[:2] + merged_table(block, rows)) + "\n\n" + \
                    "\n\n".join(notes + [mark + about]) + "\n"
            else:
                body = table + "\n\n" + about + "\n"
            with open(args.doc, "w") as f:
                f.write(head + start + "\n" + body + end + tail)
            print("(table replaced in %s)" % args.doc)
    return 0


if __name__ == "__main__":
    try:
        sys.exit(main())
    except (RuntimeError, KeyError, ValueError, OSError) as e:
        print("bench: %s" % e, file=sys.stderr)
        sys.exit(1)
