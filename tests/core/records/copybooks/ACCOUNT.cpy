      * Customer account file: a header, the details and a trailer.
       01  ACCOUNT-HEADER.
           05  AH-RECORD-TYPE          PIC X.
               88  AH-IS-HEADER        VALUE 'H'.
           05  AH-FILE-DATE            PIC 9(8).
           05  AH-FILE-DATE-X REDEFINES AH-FILE-DATE.
               10  AH-YEAR             PIC 9(4).
               10  AH-MONTH            PIC 99.
               10  AH-DAY              PIC 99.
           05  FILLER                  PIC X(41).
       01  ACCOUNT-DETAIL.
           05  AD-RECORD-TYPE          PIC X.
           05  AD-ACCOUNT-NO           PIC 9(10).
           05  AD-CUSTOMER.
               COPY ADDRESS.
           05  AD-BALANCE              PIC S9(11)V99 COMP-3.
           05  AD-CREDIT-LIMIT         PIC S9(7) PACKED-DECIMAL.
           05  AD-BALANCE-PRINT        PIC -Z,ZZZ,ZZZ,ZZ9.99.
           05  AD-RATE                 PIC SV9(5)
                   SIGN IS LEADING SEPARATE CHARACTER.
           05  AD-UNITS                PIC S9(5) SIGN TRAILING SEPARATE.
           05  AD-SCALED               PIC S999PPP.
           05  AD-HISTORY              OCCURS 12 TIMES.
               10  AD-MONTH-BALANCE    PIC S9(9)V99 COMP-3.
               10  AD-MONTH-FLAG       PIC X OCCURS 3 TIMES.
           05  AD-ALT-KEY.
               10  AD-ALT-BRANCH       PIC 9(4).
               10  AD-ALT-SEQUENCE     PIC 9(6).
           05  AD-ALT-KEY-N REDEFINES AD-ALT-KEY PIC 9(10).
           05  AD-ALT-KEY-B REDEFINES AD-ALT-KEY.
               10  AD-ALT-HIGH         PIC S9(9) COMP.
               10  FILLER              PIC X(6).
       01  ACCOUNT-TRAILER.
           05  AT-RECORD-TYPE          PIC X.
           05  AT-RECORD-COUNT         PIC S9(9) BINARY.
           05  AT-TOTAL                PIC S9(15)V99 PACKED-DECIMAL.
           05  AT-CONTROL              PIC X(4) VALUE X'00FF00FF'.
