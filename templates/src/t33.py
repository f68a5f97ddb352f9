#!/usr/bin/python3
"""Makes t33.xlsx: the print of the marked cases of the register of treated patients.

The builder writes the heading values into B1:B7 (hospital, its OGRN, type of stay, month,
year, population, the filters in force), the headers of columns 21 to 27 into row 9 and one
row per printed treatment stage from row 10 on. The template holds the captions of A1:A7 and
the headers of columns 1 to 20 of row 9.
"""
import os
from openpyxl import Workbook
from openpyxl.styles import Alignment, Border, Font, Side

wb = Workbook()
ws = wb.active
ws.title = "Реестр"
thin = Side(style="thin")
bold = Font(name="Arial", size=9, bold=True)
plain = Font(name="Arial", size=9)

captions = ["ЛПУ:", "ОГРН:", "", "Период:", "Год:", "Население:", "Условия отбора:"]
for row, text in enumerate(captions, start=1):
    c = ws.cell(row=row, column=1, value=text or None)
    c.font = bold
    ws.cell(row=row, column=2).font = plain

ws["A8"] = "Реестр пролеченных больных"
ws["A8"].font = Font(name="Arial", size=11, bold=True)

headers = ["Ф.И.О.", "Полис", "Пол", "Дата рожд.", "№ ист. бол.", "Поступил", "Выписан",
           "Профиль койки", "МКБ-10", "Диагноз", "К-д", "К-д ИТ", "Стоимость, р",
           "Тер. программа, р", "ФФОМС, р", "Модернизация, р", "Переподготовка, р",
           "К-д совм. преб.", "Одноканал., р", "Лечащий врач"]
widths = [22, 18, 5, 11, 9, 11, 11, 20, 8, 30, 6, 6, 11, 11, 10, 10, 10, 8, 10, 18,
          10, 10, 6, 8, 12, 8, 12]
for col, text in enumerate(headers, start=1):
    c = ws.cell(row=9, column=col, value=text)
    c.font = bold
    c.alignment = Alignment(horizontal="center", vertical="center", wrap_text=True)
    c.border = Border(left=thin, right=thin, top=thin, bottom=thin)
for col, width in enumerate(widths, start=1):
    ws.column_dimensions[ws.cell(row=9, column=col).column_letter].width = width
ws.row_dimensions[9].height = 36
ws.freeze_panes = "A10"
ws.page_setup.orientation = "landscape"

wb.save(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "t33.xlsx"))
