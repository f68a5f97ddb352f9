"""Makes tm1504.xlsx, the reference book of average lengths of stay: captions in row 1, one row
per diagnosis from row 2 (diagnosis, average bed days, stages)."""
import os
import docforms

book, s = docforms.new_sheet()
docforms.header_row(s, 1, ["Диагноз (МКБ)", "Средний койко-день", "Количество этапов"], 30)
docforms.widths(s, {"A": 16, "B": 18, "C": 18})
book.save(os.path.join(os.path.dirname(__file__), "..", "tm1504.xlsx"))
