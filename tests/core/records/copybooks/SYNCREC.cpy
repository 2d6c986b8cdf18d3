      * Binary and floating-point fields aligned with SYNCHRONIZED, as
      * an interface area passed between programs keeps them.
       01  FIELD-A.
           05  FIELD-B                 PIC X(5).
           05  FIELD-C.
               10  FIELD-D             PIC XX.
               10  FIELD-E             PIC S9(6) COMP SYNC.
       01  FIELD-L.
           05  FIELD-M                 PIC X(5).
           05  FIELD-N                 PIC XX.
           05  FIELD-O.
               10  FIELD-P             PIC S9(6) COMP SYNC.
       01  WORK-RECORD.
           05  WORK-CODE               PIC X.
           05  COMP-TABLE OCCURS 10 TIMES.
               10  COMP-TYPE           PIC X.
               10  COMP-PAY            PIC S9(4)V99 COMP SYNC.
               10  COMP-HRS            PIC S9(3) COMP SYNC.
               10  COMP-NAME           PIC X(5).
       01  SYNC-RECORD SYNCHRONIZED.
           05  SR-FLAG                 PIC X.
           05  SR-COUNT                PIC S9(4) COMP.
           05  SR-CODE                 PIC X(3).
           05  SR-TOTAL                PIC S9(9) COMP-5.
           05  SR-FLAG-2               PIC X.
           05  SR-BIG                  PIC S9(18) BINARY.
           05  SR-RATE                 COMP-1.
           05  SR-FLAG-3               PIC X.
           05  SR-AMOUNT               USAGE IS COMP-2.
           05  SR-PACKED               PIC S9(5) COMP-3.
