# Makes t5.xlsx with t3.py (the three templates of ЭКОН 3, 4, 5 share their layout).
# Run with Debian's python3-openpyxl: /usr/bin/python3 templates/src/t5.py
from t3 import make

make("t5")
