-- The example's redirection rule: files whose description mentions fonts go
-- to UPLOADS\FONTS, their entries to FONTS.DIR. run-example.sh makes SMARTDIR
-- from this with the sqlite3 tool; the program would create an empty one.
CREATE TABLE SMART (PRIORITY INTEGER NOT NULL, WORD_ONE TEXT NOT NULL,
  WORD_TWO TEXT NOT NULL, DEST_LISTING TEXT NOT NULL,
  DEST_DIRECTORY TEXT NOT NULL);
CREATE UNIQUE INDEX SMA_SK ON SMART
  (PRIORITY, upper(rtrim(WORD_ONE)), upper(rtrim(WORD_TWO)) DESC);
INSERT INTO SMART VALUES (1, 'FONT', '', '..\FONTS.DIR', 'FONTS\');
