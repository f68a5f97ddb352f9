# Makes t42F.xlsx, the template of "Общий свод по ИСПОЛНЕНИЮ ПЛАНА" (report type 78). The
# builder writes the period into B4 and the payment kinds into B5, one row per hospital of its
# fixed list of 58 from row 11 to row 68 and the total row 69: A the number, B the hospital;
# round-the-clock care L to T (plan bed days, hospitalisations, money; fact bed days, cases,
# ВМП cases, money; execution of cases and of money), day hospitals U to AC (plan bed days,
# hospitalisations, money; fact patient days, cases, ЭКО, money; execution of days and money).
# Columns C to K belong to the printed form's yearly plan, which the builder leaves empty.
# Run with Debian's python3-openpyxl: /usr/bin/python3 templates/src/t42F.py
from pathlib import Path

from openpyxl import Workbook
from openpyxl.styles import Alignment, Border, Font, Side
from openpyxl.utils import get_column_letter

thin = Side(style="thin")
box = Border(left=thin, right=thin, top=thin, bottom=thin)
center = Alignment(horizontal="center", vertical="center", wrap_text=True)

wb = Workbook()
ws = wb.active
ws.title = "Свод"
ws["B2"] = "Исполнение плана (государственного задания) медицинскими организациями"
ws["B2"].font = Font(name="Arial", size=12, bold=True)
for cell in ("B4", "B5"):
    ws[cell].font = Font(name="Arial", size=10, bold=True)
ws["A7"] = "№ п/п"
ws["B7"] = "Наименование ЛПУ"
ws.merge_cells("A7:A10")
ws.merge_cells("B7:B10")
ws["C7"] = "Годовой план"
ws.merge_cells("C7:K9")
ws["L7"] = "Круглосуточный стационар"
ws.merge_cells("L7:T7")
ws["U7"] = "Дневные стационары"
ws.merge_cells("U7:AC7")
for first, last in (("L", "N"), ("U", "W")):
    ws[first + "8"] = "План за период"
    ws.merge_cells(f"{first}8:{last}9")
ws["O8"] = "Факт за период"
ws.merge_cells("O8:R9")
ws["S8"] = "Исполнение"
ws.merge_cells("S8:T9")
ws["X8"] = "Факт за период"
ws.merge_cells("X8:AA9")
ws["AB8"] = "Исполнение"
ws.merge_cells("AB8:AC9")
heads = {"L": "койко-дни", "M": "госпитализации", "N": "сумма, руб.", "O": "койко-дни", "P": "случаи",
         "Q": "в т.ч. ВМП", "R": "сумма, руб.", "S": "по случаям", "T": "по сумме",
         "U": "пациенто-дни", "V": "госпитализации", "W": "сумма, руб.", "X": "пациенто-дни", "Y": "случаи",
         "Z": "в т.ч. ЭКО", "AA": "сумма, руб.", "AB": "по пациенто-дням", "AC": "по сумме"}
for col, text in heads.items():
    ws[col + "10"] = text
for r in range(7, 11):
    for c in range(1, 30):
        cell = ws.cell(row=r, column=c)
        cell.font = Font(name="Arial", size=9, bold=True)
        cell.alignment = center
        cell.border = box
for r in range(11, 70):
    for c in range(1, 30):
        cell = ws.cell(row=r, column=c)
        cell.font = Font(name="Arial", size=9, bold=(r == 69))
        cell.border = box
        letter = get_column_letter(c)
        if letter in ("R", "AA"):
            cell.number_format = "#,##0.00"
        elif letter in ("S", "T", "AB", "AC"):
            cell.number_format = "0.00%"
ws["B69"] = "Итого"
ws.column_dimensions["A"].width = 5
ws.column_dimensions["B"].width = 40
for c in range(3, 12):
    ws.column_dimensions[get_column_letter(c)].width = 10
for c in range(12, 30):
    ws.column_dimensions[get_column_letter(c)].width = 13
wb.save(Path(__file__).resolve().parent.parent / "t42F.xlsx")
