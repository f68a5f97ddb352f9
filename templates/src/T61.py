# Makes T61.xlsx, the template of report 51 "Свод по дополнительному финансированию за
# соответствие МЭС". The builder renames sheet 2 to "Итоги" and sheet 1 to "Пациенты", deletes
# sheet 3, writes the title into A1 and the period into A2 of both and fills them from row 5:
# "Пациенты" A №, B:D patient, E start of the stage, F stages, G case history, H type of stay,
# I price; "Итоги" A additional payment, B price, C stages, D sum. Rows 3 and 4 hold the captions.
# Run with Debian's python3-openpyxl: /usr/bin/python3 templates/src/T61.py
from pathlib import Path

from openpyxl import Workbook

from x8forms import header, title, widths

wb = Workbook()
patients = wb.active
patients.title = "Лист1"
totals = wb.create_sheet("Лист2")
wb.create_sheet("Лист3")
for ws in (patients, totals):
    title(ws, "A1")
    title(ws, "A2", size=11)
for c, t in enumerate(["№", "Фамилия", "Имя", "Отчество", "Начало лечения", "Кол-во МТЛ", "№ истории болезни",
                       "Тип стационара", "Стоимость"], start=1):
    header(patients, 3, c, t, (4, c))
for r in range(5, 6):
    patients.cell(row=r, column=5).number_format = "DD.MM.YYYY"
widths(patients, [28, 18, 14, 18, 12, 10, 14, 26, 12])
for c, t in enumerate(["Доплата", "Стоимость", "Кол-во МТЛ", "Сумма"], start=1):
    header(totals, 3, c, t, (4, c))
widths(totals, [50, 12, 12, 14])
wb.save(Path(__file__).resolve().parent.parent / "T61.xlsx")
