# Makes t58.xlsx, the template of the order-146 summary. Sheets "Все" and "Иногородние": the
# builder writes the month into A2, the residents into A3 and one row per hospital from row 9:
# A the hospital, B..G round-the-clock care, H..M the day hospitals at a polyclinic and at home,
# N..S the day hospital at a hospital (bed days, cases, cost, each for the month and the year so
# far); then the total row.
# Run with Debian's python3-openpyxl: /usr/bin/python3 templates/src/t58.py
from openpyxl import Workbook

from _statforms_common import OUT, header, title_font

wb = Workbook()
for k, name in enumerate(("Все", "Иногородние")):
    ws = wb.active if k == 0 else wb.create_sheet()
    ws.title = name
    ws["A1"] = "Общий свод по приказу ФФОМС №146"
    ws["A1"].font = title_font
    header(ws, 5, ["Медицинская организация", "Круглосуточный стационар", "", "", "", "", "",
                   "Дневной стационар при поликлинике и на дому", "", "", "", "", "",
                   "Дневной стационар при стационаре", "", "", "", "", ""])
    sub = []
    for _ in range(3):
        sub += ["к/д за месяц", "к/д с начала года", "случаи за месяц", "случаи с начала года",
                "стоимость за месяц", "стоимость с начала года"]
    header(ws, 7, [""] + sub)
    header(ws, 8, list(range(1, 20)))
    ws.merge_cells("B5:G5")
    ws.merge_cells("H5:M5")
    ws.merge_cells("N5:S5")
    ws.column_dimensions["A"].width = 45
wb.save(OUT / "t58.xlsx")
