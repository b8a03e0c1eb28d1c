#!/usr/bin/python3
"""The article page extraction as a reseller's scraping script does it: BeautifulSoup
over lxml, the same CSS selectors and the same field rules as the program's scraper.

    scrape_bs4.py [--min-time SECONDS] [--extract] PAGE...

Times parse-and-extract of each page (repeated until min-time has passed, at least once) and
prints one JSON object per page: file, bytes, iterations, seconds (wall), cpu_seconds and
pages_per_second (by CPU time, as the C++ side is counted), and for comparison the rate of
lxml's HTML parser alone (lxml_parse_pages_per_second). With
--extract it prints the records of each page instead.
"""
import argparse
import json
import sys
import time

import lxml.html
from bs4 import BeautifulSoup


def text_of(scope, selector):
    """The texts of all matches joined, white space removed at both ends."""
    return "".join(e.get_text() for e in scope.select(selector)).strip()


def attr_of(scope, selector, name):
    """The attribute of the first match, white space removed at both ends."""
    element = scope.select_one(selector)
    if element is None:
        return ""
    value = element.get(name)
    return value.strip() if isinstance(value, str) else ""


def scrape(html):
    soup = BeautifulSoup(html, "lxml")
    records = []
    for page in soup.select("#contentWrapper"):
        a = {}
        a["Artikelnr"] = text_of(page, "div.bd > ul.articleInfos > li.artnr").replace(
            "Artikel-Nr.:", "", 1)
        a["Artikelname"] = text_of(page, "div.bd > h2")
        a["Herstellernr"] = text_of(page, "div.bd > ul.articleInfos > li.facturer").replace(
            "Herstellernummer:", "", 1)
        a["Bestand"] = text_of(page, "div.bd > ul.articleInfos > li.instock > span > span")
        a["InBestellung"] = text_of(
            page,
            "div.bd > ul.articleInfos > li.onOrder.productsOnOrder > span.negative.showDelivery")
        a["PreisUVP"] = attr_of(page, "div.productPriceCnt.ym-noprint > span", "content")
        a["Gewicht"] = text_of(
            page, "div.productDetailInfoCnt > dl > dd:nth-child(4)").replace("kg", "", 1).strip()
        a["Kurzbeschreibung"] = text_of(page, "div.bd > div.desc")
        a["Herstellergarantie"] = text_of(
            page, "div.productDetailInfoCnt > dl > dd:nth-child(8)").replace("\t", " ")
        a["Einkaufspreis"] = attr_of(page, "#cartForm > span > span.price", "content")
        if a["Artikelnr"]:
            records.append(a)
    return records


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--min-time", type=float, default=2.0)
    parser.add_argument("--extract", action="store_true")
    parser.add_argument("pages", nargs="+")
    args = parser.parse_args()
    for path in args.pages:
        with open(path, "rb") as f:
            html = f.read().decode("utf-8")
        if args.extract:
            print(json.dumps(scrape(html), ensure_ascii=False))
            continue
        iterations = 0
        start = time.perf_counter()
        cpu_start = time.process_time()
        while True:
            scrape(html)
            iterations += 1
            elapsed = time.perf_counter() - start
            if elapsed >= args.min_time:
                break
        cpu = time.process_time() - cpu_start
        # Where the script's time goes: the C parser under BeautifulSoup, on its own.
        parses = 0
        parse_start = time.process_time()
        while True:
            lxml.html.document_fromstring(html)
            parses += 1
            parse_cpu = time.process_time() - parse_start
            if parse_cpu >= args.min_time / 4:
                break
        print(json.dumps({
            "file": path,
            "bytes": len(html.encode("utf-8")),
            "iterations": iterations,
            "seconds": elapsed,
            "cpu_seconds": cpu,
            "pages_per_second": iterations / max(cpu, 1e-9),
            "lxml_parse_pages_per_second": parses / max(parse_cpu, 1e-9),
        }))
        sys.stdout.flush()


if __name__ == "__main__":
    main()
