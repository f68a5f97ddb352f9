# Makes t11.xlsx, t12.xlsx and t13.xlsx, the templates of the monthly indicators by bed profile:
# ОМС3 (length of stay, t11), ОМС4 (bed turnover, t12), ОМС5 (average yearly bed occupancy, t13).
# Prototypes: A1 title; the header rows (t11 A2:R4, t12 A2:Q3, t13 A2:AH4); the block title row
# (A5, t12 A4); the profile row (A6:R6, A5:Q5, A6:AH6); the total row (A7:R7, A6:Q6, A7:AH7);
# the empty row after a block (A8, t12 A7). The output starts below them.
# Run with Debian's python3-openpyxl: /usr/bin/python3 templates/src/t11.py
from pathlib import Path

from openpyxl import Workbook
from openpyxl.styles import Alignment, Border, Font, Side
from openpyxl.utils import get_column_letter

PERIODS = ["январь", "февраль", "март", "3 мес.", "апрель", "май", "июнь", "6 мес.",
           "июль", "август", "сентябрь", "9 мес.", "октябрь", "ноябрь", "декабрь", "год"]
thin = Side(style="thin")
box = Border(left=thin, right=thin, top=thin, bottom=thin)
head_font = Font(name="Arial", size=9, bold=True)


def header(ws, row, col, text, rows=1, cols=1):
    c = ws.cell(row=row, column=col, value=text)
    c.font = head_font
    c.alignment = Alignment(horizontal="center", vertical="center", wrap_text=True)
    for r in range(row, row + rows):
        for k in range(col, col + cols):
            ws.cell(row=r, column=k).border = box
    if rows > 1 or cols > 1:
        ws.merge_cells(start_row=row, start_column=col, end_row=row + rows - 1, end_column=col + cols - 1)


def data_rows(ws, first, width, bold_row):
    for r, bold in ((first, False), (first + 1, True)):
        for col in range(1, width + 1):
            c = ws.cell(row=r, column=col)
            c.font = Font(name="Arial", size=9, bold=bold or (r == bold_row))
            c.border = box
            if col > 1:
                c.number_format = "0.00"
    ws.cell(row=first - 1, column=1).font = Font(name="Arial", size=10, bold=True)


def make(name):
    wb = Workbook()
    ws = wb.active
    ws.title = "Анализ"
    ws.column_dimensions["A"].width = 32
    if name == "t11":
        ws["A1"] = "Анализ длительности госпитализации"
        header(ws, 2, 1, "Наименование", rows=3)
        header(ws, 2, 2, "Средняя длительность госпитализации", cols=17)
        header(ws, 3, 2, "Норматив", rows=2)
        header(ws, 3, 3, "Факт (по месяцам)", cols=16)
        for k, p in enumerate(PERIODS):
            header(ws, 4, 3 + k, p)
        data_rows(ws, 6, 18, 7)
        width = 18
    elif name == "t12":
        ws["A1"] = "Анализ оборота койки в динамике по месяцам"
        header(ws, 2, 1, "Наименование", rows=2)
        header(ws, 2, 2, "Оборот койки", cols=16)
        for k, p in enumerate(PERIODS):
            header(ws, 3, 2 + k, p)
        data_rows(ws, 5, 17, 6)
        width = 17
    else:
        ws["A1"] = "Анализ среднегодовой занятости койки"
        header(ws, 2, 1, "Наименование", rows=3)
        header(ws, 2, 2, "План", rows=3)
        header(ws, 2, 3, "Среднегодовая занятость койки", cols=32)
        header(ws, 3, 3, "Исполнение по месяцам", cols=32)
        for k, p in enumerate(PERIODS):
            header(ws, 4, 3 + 2 * k, p)
            header(ws, 4, 4 + 2 * k, "%")
        data_rows(ws, 6, 34, 7)
        width = 34
    ws["A1"].font = Font(name="Arial", size=12, bold=True)
    for col in range(2, width + 1):
        ws.column_dimensions[get_column_letter(col)].width = 9
    wb.save(Path(__file__).resolve().parent.parent / (name + ".xlsx"))


if __name__ == "__main__":
    for n in ("t11", "t12", "t13"):
        make(n)
