#!/usr/bin/env bash
# Makes the committed workbook fixtures boq_sample.ods and boq_sample.xls: a
# small BOQ sheet written with openpyxl, opened and saved by LibreOffice so that
# the files are what a spreadsheet program writes (with computed formula
# results). Run by hand once; the tests only read the committed files.
# Needs python3-openpyxl and LibreOffice Calc (not used by the tests or CI).
set -euo pipefail
out="$(cd "$(dirname "$0")" && pwd)"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
cd "$work"
/usr/bin/python3 - <<'PY'
import openpyxl
wb = openpyxl.Workbook()
ws = wb.active
ws.title = "Bill 2 - Earthworks"
ws.append(["Project X — Bill of quantities"])
ws.append(["Contract 12/2024"])
ws.append([])
ws.append(["Item No.", "Description of work", "Unit", "Qty.", "Rate (SAR)", "Amount (SAR)", "Remarks"])
ws.append(["2", "Excavation"])
ws.append(["2.1", "Excavate in ordinary soil", "m3", 1250.5, 35, "=D6*E6", "see drawings"])
ws.append(["2.2", "Backfill", "m3", "1,000", 12.5, 12500])
ws.append(["3", "Disposal", "load", "approx. 10", 40, 400])
ws.append([None, "Total carried to summary", None, None, None, 56667.5])
ws["G6"].hyperlink = "https://example.com/drawings"
wb.create_sheet("Notes").append(["Just notes"])
wb.save("boq_sample.xlsx")
PY
soffice --headless --convert-to ods boq_sample.xlsx >/dev/null
mkdir -p lo
soffice --headless --convert-to xls --outdir lo boq_sample.ods >/dev/null
cp boq_sample.ods lo/boq_sample.xls "$out/"
