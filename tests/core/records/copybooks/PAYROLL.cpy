000100***************************************************************** PAYROLL1
000200* PAYROLL MASTER RECORD: ONE PER EMPLOYEE, WRITTEN BY PAY0400     PAYROLL1
000300***************************************************************** PAYROLL1
000400 01  PAYROLL-RECORD.                                              PAYROLL1
000500     05  PR-KEY.                                                  PAYROLL1
000600         10  PR-COMPANY          PIC X(3).                        PAYROLL1
000700         10  PR-EMPLOYEE-NO      PIC 9(7).                        PAYROLL1
000800     05  PR-NAME.                                                 PAYROLL1
000900         10  PR-LAST-NAME        PIC X(20).                       PAYROLL1
001000         10  PR-FIRST-NAME       PIC X(15).                       PAYROLL1
001100         10  PR-INITIAL          PIC X.                           PAYROLL1
001200     05  PR-STATUS               PIC X.                           PAYROLL1
001300         88  PR-ACTIVE           VALUE 'A'.                       PAYROLL1
001400         88  PR-INACTIVE         VALUES 'I' 'L' THRU 'T'.         PAYROLL1
001500     05  PR-STATUS-TEXT          PIC X(40).                       PAYROLL1
001600         88  PR-RETIRED  VALUE 'RETIRED WITH FULL PENSION AND BENEPAYROLL1
001700-    'FITS'.                                                      PAYROLL1
001800/                                                                 PAYROLL1
001900     05  PR-HIRE-DATE            PIC 9(8).                        PAYROLL1
002000     05  PR-RATES                USAGE COMP-3.                    PAYROLL1
002100         10  PR-HOURLY-RATE      PIC S9(5)V99.                    PAYROLL1
002200         10  PR-YTD-GROSS        PIC S9(9)V99.                    PAYROLL1
002300         10  PR-YTD-TAX          PIC S9(9)V99.                    PAYROLL1
002400     05  PR-HOURS-WEEK           PIC S9(3)V9 COMP.                PAYROLL1
002500     05  PR-DEPT-CODE            PIC X(4) VALUE 'HQ  '.           PAYROLL1
002600     05  PR-DEDUCTION-COUNT      PIC 9(2).                        PAYROLL1
002700     05  PR-DEDUCTIONS OCCURS 0 TO 12 TIMES                       PAYROLL1
002800             DEPENDING ON PR-DEDUCTION-COUNT                      PAYROLL1
002900             INDEXED BY PR-DED-IX.                                PAYROLL1
003000         10  PR-DED-CODE         PIC X(3).                        PAYROLL1
003100         10  PR-DED-AMOUNT       PIC S9(5)V99 COMP-3.             PAYROLL1
003200     05  PR-CHECK                                                 PAYROLL1
003300-        SUM                     PIC 9(4) COMP.                   PAYROLL1
003400 66  PR-FULL-NAME RENAMES PR-LAST-NAME THRU PR-INITIAL.           PAYROLL1
003500 66  PR-ID RENAMES PR-KEY.                                        PAYROLL1
