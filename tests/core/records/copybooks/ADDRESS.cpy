      * Name and address block shared by the customer files.
           10  CU-NAME                 PIC X(30).
           10  CU-STREET               PIC X(30).
           10  CU-CITY                 PIC X(20).
           10  CU-STATE                PIC XX.
           10  CU-ZIP                  PIC 9(5).
           10  CU-ZIP-PLUS-4           PIC 9(4).
