"""Makes Bill.xlsx, the bill of a report's cases to the insurer."""
import os
import docforms

book, s = docforms.new_sheet()
B, P = docforms.BOLD, docforms.PLAIN
docforms.put(s, "A1", None, B)
docforms.put(s, "A3", None, P)
docforms.put(s, "A5", "Образец заполнения платежного поручения", P)
docforms.put(s, "F6", "Сч. №", P)
docforms.put(s, "G6", None, P)
docforms.put(s, "A7", None, P)
docforms.put(s, "A8", None, P, docforms.WRAP)
s.row_dimensions[8].height = 40
docforms.put(s, "F10", "БИК", P)
docforms.put(s, "G10", None, P)
docforms.put(s, "A11", None, P)
docforms.put(s, "A13", None, B)
for cell in ("A15", "A16", "A17"):
    docforms.put(s, cell, None, P)
docforms.header_row(s, 19, ["№", "Наименование", "", "", "Ед. изм.", "Кол-во", "Цена", "Сумма"])
for col in "ABCDEFGH":
    docforms.put(s, "%s20" % col, None, P, docforms.WRAP, docforms.BOX)
    docforms.put(s, "%s21" % col, None, P, docforms.WRAP, docforms.BOX)
docforms.put(s, "A20", 1, P, None, docforms.BOX)
docforms.put(s, "B20", "Оказанная медицинская помощь", P, docforms.WRAP, docforms.BOX)
s.merge_cells("B20:D20")
s.merge_cells("B21:D21")
docforms.put(s, "G22", "Итого:", B)
docforms.put(s, "H22", None, P)
docforms.put(s, "G23", "Всего к оплате:", B)
docforms.put(s, "H23", None, P)
docforms.put(s, "A25", None, P)
docforms.put(s, "A26", None, B)
docforms.put(s, "A28", None, P)
docforms.put(s, "A30", None, P)
docforms.widths(s, {"A": 8, "B": 30, "C": 10, "D": 10, "E": 12, "F": 12, "G": 14, "H": 16})
book.save(os.path.join(os.path.dirname(__file__), "..", "Bill.xlsx"))
