      * Orders of a shop, one record each; the lines vary with LINE-COUNT.
       01  ORDER-REC.
           05  ORDER-ID              PIC 9(6).
           05  CUSTOMER.
               10  CUST-NAME         PIC X(12).
               10  CUST-TYPE         PIC X.
                   88  RETAIL        VALUE 'R'.
           05  ORDER-DATE            PIC 9(8).
           05  DATE-PARTS REDEFINES ORDER-DATE.
               10  YYYY              PIC 9(4).
               10  MM                PIC 99.
               10  DD                PIC 99.
           05  TOTAL                 PIC S9(7)V99 COMP-3.
           05  DISCOUNT              PIC SV999 COMP.
           05  LINE-COUNT            PIC S9(4) COMP.
           05  LINES OCCURS 0 TO 3 TIMES DEPENDING ON LINE-COUNT.
               10  ITEM-CODE         PIC X(4).
               10  QTY               PIC S9(3).
               10  PRICE             PIC S9(5)V99 COMP-3.
           05  FILLER                PIC X(2).
           05  NOTE                  PIC X(10).
