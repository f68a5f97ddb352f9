#!/usr/bin/python3
# Makes GUZO/LPU.xlsx: the requisites card of one hospital that the reference books fill
# (the hospital's name in A2, the values in the cells beside their captions).
import os
from openpyxl import Workbook
from openpyxl.styles import Alignment, Border, Font, Side

wb = Workbook()
ws = wb.active
ws.title = "Лист1"
thin = Side(style="thin")
box = Border(left=thin, right=thin, top=thin, bottom=thin)

ws["A1"] = "Реквизиты лечебно-профилактического учреждения"
ws["A1"].font = Font(bold=True, size=12)
ws.merge_cells("A2:H2")
ws["A2"].font = Font(bold=True, size=12)
ws["A2"].alignment = Alignment(horizontal="center")

labels = {
    (4, 1): "Юридические данные",
    (5, 1): "Полное название", (6, 1): "Адрес", (7, 1): "Район", (8, 1): "Подчиненность",
    (9, 1): "Собственность", (10, 1): "Главный врач", (11, 1): "Главный бухгалтер", (12, 1): "Факс",
    (10, 6): "Телефон", (11, 6): "Телефон", (12, 6): "E-mail",
    (13, 1): "Банковские реквизиты",
    (14, 1): "Банк", (15, 1): "Расчетный счет", (16, 1): "Корр. счет", (17, 1): "БИК",
    (18, 1): "Коды",
    (19, 1): "ОКОНХ (ОКВЭД)", (20, 1): "ОКФС", (21, 1): "ОКОПФ", (22, 1): "ОКОГУ", (23, 1): "ИНН",
    (19, 5): "ОГРН", (20, 5): "ОКПО", (21, 5): "ОКАТО", (23, 5): "КПП",
}
for (r, c), text in labels.items():
    cell = ws.cell(row=r, column=c, value=text)
    if text in ("Юридические данные", "Банковские реквизиты", "Коды"):
        cell.font = Font(bold=True)
values = [(5, 2), (6, 2), (7, 2), (8, 2), (9, 2), (10, 2), (11, 2), (12, 2), (10, 7), (11, 7), (12, 7),
          (14, 2), (15, 2), (16, 2), (17, 2), (19, 2), (20, 2), (21, 2), (22, 2), (23, 2),
          (19, 6), (20, 6), (21, 6), (23, 6)]
for r, c in values:
    ws.cell(row=r, column=c).border = box
widths = {"A": 20, "B": 40, "C": 4, "D": 4, "E": 12, "F": 20, "G": 20, "H": 4}
for col, w in widths.items():
    ws.column_dimensions[col].width = w

out = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "GUZO", "LPU.xlsx")
wb.save(out)
