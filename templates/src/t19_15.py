# Makes t19_15.xlsx, the template of ЭКСП6 "Случаи госпитализации с перекрытием сроков". The
# builder writes the period into A2, the first marked hospital into A3 and one listed stay per
# row from row 6 (columns A to O as the head of rows 4 and 5 names them), then draws the lines.
# Run with Debian's python3-openpyxl: /usr/bin/python3 templates/src/t19_15.py
from pathlib import Path

from openpyxl import Workbook
from openpyxl.styles import Alignment, Border, Font, Side

thin = Side(style="thin")
box = Border(left=thin, right=thin, top=thin, bottom=thin)
center = Alignment(horizontal="center", vertical="center", wrap_text=True)

HEAD = ["№ п/п", "№ ист.б.", "ФИО", "ДР", "Серия мед.п.", "№ мед.п.", "Дата пост.", "Дата вып.", "Диагноз",
        "Наименование ЛПУ", "Тип стационара", "Иног. / СМО", "К/д", "К/д интенс. терапии", "Стоимость, руб."]
WIDTHS = [6, 10, 24, 11, 10, 14, 11, 11, 9, 36, 22, 12, 7, 10, 13]

wb = Workbook()
ws = wb.active
ws.title = "ЭКСП6"
ws["A1"] = "Случаи госпитализации с перекрытием сроков (ЭКСП6)"
ws["A1"].font = Font(name="Arial", size=12, bold=True)
ws["A2"].font = Font(name="Arial", size=10)
ws["A3"].font = Font(name="Arial", size=10, bold=True)
for c, (title, width) in enumerate(zip(HEAD, WIDTHS), start=1):
    cell = ws.cell(row=4, column=c, value=title)
    ws.merge_cells(start_row=4, start_column=c, end_row=5, end_column=c)
    for r in (4, 5):
        ws.cell(row=r, column=c).border = box
        ws.cell(row=r, column=c).font = Font(name="Arial", size=9, bold=True)
        ws.cell(row=r, column=c).alignment = center
    ws.column_dimensions[cell.column_letter].width = width
ws.freeze_panes = "A6"
wb.save(Path(__file__).resolve().parent.parent / "t19_15.xlsx")
