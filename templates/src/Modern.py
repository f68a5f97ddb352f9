"""Makes Modern.xlsx, the bill of the federal part of the additional (modernisation) tariff."""
import os
import docforms

book, s = docforms.new_sheet()
B, P = docforms.BOLD, docforms.PLAIN
docforms.put(s, "A1", None, B)
docforms.put(s, "A3", None, P)
docforms.put(s, "A5", "Образец заполнения платежного поручения", P)
docforms.put(s, "A7", None, P)
docforms.put(s, "F7", None, P)
docforms.put(s, "A8", None, P, docforms.WRAP)
docforms.put(s, "F9", None, P)
docforms.put(s, "A10", None, P)
docforms.put(s, "F10", None, P)
docforms.put(s, "A13", "СЧЕТ", B)
for cell in ("A16", "A17", "A18", "A19"):
    docforms.put(s, cell, None, P)
docforms.header_row(s, 20, ["№", "Наименование", "", "", "Ед. изм.", "Кол-во", "Цена", "Сумма"])
for row in (21, 22):
    for col in "ABCDEFGH":
        docforms.put(s, "%s%d" % (col, row), None, P, docforms.WRAP, docforms.BOX)
docforms.put(s, "A21", 1, P, None, docforms.BOX)
s.merge_cells("B21:D21")
s.merge_cells("B22:D22")
docforms.put(s, "B22", "в том числе дети", P, None, docforms.BOX)
s.row_dimensions[21].height = 90
docforms.put(s, "G23", "Итого:", B)
docforms.put(s, "G24", "Всего к оплате:", B)
docforms.put(s, "A26", None, P)
docforms.put(s, "A27", None, B)
docforms.put(s, "A29", "Руководитель учреждения", P)
docforms.put(s, "E29", None, P)
docforms.put(s, "A31", "Главный бухгалтер", P)
docforms.put(s, "G31", None, P)
docforms.widths(s, {"A": 8, "B": 30, "C": 10, "D": 10, "E": 12, "F": 12, "G": 14, "H": 16})
book.save(os.path.join(os.path.dirname(__file__), "..", "Modern.xlsx"))
