# Makes OKS_ONMK.xlsx, the template of version 1 of "Сведения об ОКС и ОНМК". Sheet 1 (ОКС) and
# sheet 2 (ОНМК): the builder writes the period into A1 of both and one hospital per row from
# row 5 down, columns A..O on sheet 1 and A..Q on sheet 2. Rows 3 and 4 hold the heads.
# Run with Debian's python3-openpyxl: /usr/bin/python3 templates/src/OKS_ONMK.py
from pathlib import Path

from openpyxl import Workbook
from openpyxl.styles import Alignment, Border, Font, Side

thin = Side(style="thin")
box = Border(left=thin, right=thin, top=thin, bottom=thin)
center = Alignment(horizontal="center", vertical="center", wrap_text=True)
viol = ["Нарушений всего", "в т.ч. 3.*", "3.2.3", "3.2.4", "3.2.5", "3.3.2", "3.6", "3.8", "3.14"]
sheets = [
    ("ОКС", "Сведения о случаях с острым коронарным синдромом (ОКС)",
     ["ЛПУ", "Случаев", "Умерло", "Выздоровело", "Стоимость", "Случаев с ЭКМП"] + viol),
    ("ОНМК", "Сведения о случаях с острым нарушением мозгового кровообращения (ОНМК)",
     ["ЛПУ", "I63-I64", "I60-I62", "G45, I65-I66", "Умерло", "Выздоровело", "Стоимость", "Случаев с ЭКМП"] + viol),
]
wb = Workbook()
for k, (title, caption, heads) in enumerate(sheets):
    ws = wb.active if k == 0 else wb.create_sheet()
    ws.title = title
    ws["A1"].font = Font(name="Arial", size=11, bold=True)
    ws["A2"] = caption
    ws["A2"].font = Font(name="Arial", size=12, bold=True)
    for c, h in enumerate(heads, start=1):
        ws.merge_cells(start_row=3, start_column=c, end_row=4, end_column=c)
        cell = ws.cell(row=3, column=c, value=h)
        cell.font = Font(name="Arial", size=9, bold=True)
        cell.alignment = center
        for r in (3, 4):
            ws.cell(row=r, column=c).border = box
        ws.column_dimensions[cell.column_letter].width = 36 if c == 1 else 11
wb.save(Path(__file__).resolve().parent.parent / "OKS_ONMK.xlsx")
