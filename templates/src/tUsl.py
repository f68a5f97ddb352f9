# Makes tUsl.xlsx, the template of "Оплачиваемые услуги" (report type 57). Sheet 1 takes the
# summary: A1 the title, from row 4 one block per hospital (its header line in A, then rows of
# number, service, count and cost). Sheet 2 is the pattern of a hospital's patient sheet: rows
# from 3, A the service, B to D the name, E the birth date, F and G the stay, H the operation
# date, I the type of stay, J the cost. Sheet 3 is deleted by the builder.
# Run with Debian's python3-openpyxl: /usr/bin/python3 templates/src/tUsl.py
from pathlib import Path

from openpyxl import Workbook
from openpyxl.styles import Alignment, Border, Font, Side

thin = Side(style="thin")
box = Border(left=thin, right=thin, top=thin, bottom=thin)
center = Alignment(horizontal="center", vertical="center", wrap_text=True)


def header(ws, row, heads):
    for c, text in enumerate(heads, start=1):
        cell = ws.cell(row=row, column=c, value=text)
        cell.font = Font(name="Arial", size=9, bold=True)
        cell.alignment = center
        cell.border = box


wb = Workbook()
ws = wb.active
ws.title = "Свод"
ws["A1"].font = Font(name="Arial", size=12, bold=True)
header(ws, 3, ["№ п/п", "Код услуги", "Количество услуг", "Стоимость, руб."])
for r in range(4, 300):
    ws.cell(row=r, column=4).number_format = "#,##0.00"
ws.column_dimensions["A"].width = 8
ws.column_dimensions["B"].width = 20
ws.column_dimensions["C"].width = 14
ws.column_dimensions["D"].width = 16

p = wb.create_sheet("Пациенты")
p["A1"] = "Пациенты, получившие оплачиваемые услуги"
p["A1"].font = Font(name="Arial", size=11, bold=True)
header(p, 2, ["Код услуги", "Фамилия", "Имя", "Отчество", "Дата рождения", "Поступление", "Выписка",
              "Дата услуги", "Тип стационара", "Стоимость, руб."])
for r in range(3, 300):
    p.cell(row=r, column=6).number_format = "dd.mm.yyyy"
    p.cell(row=r, column=7).number_format = "dd.mm.yyyy"
    p.cell(row=r, column=10).number_format = "#,##0.00"
for col, width in zip("ABCDEFGHIJ", (14, 18, 14, 16, 12, 12, 12, 12, 14, 14)):
    p.column_dimensions[col].width = width

wb.create_sheet("Лист3")
wb.save(Path(__file__).resolve().parent.parent / "tUsl.xlsx")
