#!/usr/bin/python3
"""Makes CostSpr.xlsx: the certificate of the cost of a patient's treatment.

The builder writes today's date into D2, the patient into B4, the period into B6 and inserts
one row per stay below the table heading of row 10 (from row 11 on), two rows above the
signatures, so rows 11 and 12 stay empty here.
"""
import os
from openpyxl import Workbook
from openpyxl.styles import Alignment, Border, Font, Side

wb = Workbook()
ws = wb.active
ws.title = "Справка"
thin = Side(style="thin")
bold = Font(name="Times New Roman", size=12, bold=True)
plain = Font(name="Times New Roman", size=12)

for col, width in zip("ABCDE", (34, 6, 14, 14, 40)):
    ws.column_dimensions[col].width = width

ws["A1"] = "СПРАВКА о стоимости оказанной медицинской помощи"
ws["A1"].font = Font(name="Times New Roman", size=14, bold=True)
ws.merge_cells("A1:E1")
ws["A1"].alignment = Alignment(horizontal="center")
ws["C2"] = "Дата выдачи:"
ws["C2"].font = plain
ws["A4"] = "Выдана гражданину:"
ws["A4"].font = plain
ws["B4"].font = bold
ws["A6"] = "За период:"
ws["A6"].font = plain
ws["A8"] = "Медицинская помощь оказана за счёт средств обязательного медицинского страхования"
ws["A8"].font = plain
ws.merge_cells("A8:E8")

heads = ("Медицинская организация", "№", "Дата поступления", "Дата выписки", "Вид медицинской помощи")
for i, text in enumerate(heads, start=1):
    c = ws.cell(row=10, column=i, value=text)
    c.font = bold
    c.alignment = Alignment(horizontal="center", vertical="center", wrap_text=True)
    c.border = Border(left=thin, right=thin, top=thin, bottom=thin)
ws.row_dimensions[10].height = 32
for col in range(1, 6):
    ws.cell(row=11, column=col).font = plain
    ws.cell(row=11, column=col).alignment = Alignment(vertical="center", wrap_text=True)

ws["A14"] = "Руководитель ________________"
ws["A14"].font = plain
ws["A16"] = "М.П."
ws["A16"].font = plain

wb.save(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "CostSpr.xlsx"))
