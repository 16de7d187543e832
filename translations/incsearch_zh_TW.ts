<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="zh_TW">
<context>
    <name>AliasFile</name>
    <message>
        <source>The alias file &quot;%1&quot; is not an INI file of aliases</source>
        <translation>別名檔「%1」不是別名的 INI 檔</translation>
    </message>
    <message>
        <source>Database alias &quot;%1&quot; in &quot;%2&quot; names the driver &quot;%3&quot;, which is not known (known drivers: %4)</source>
        <translation>「%2」中的資料庫別名「%1」指定了不明的驅動程式「%3」（已知的驅動程式：%4）</translation>
    </message>
    <message>
        <source>Database alias &quot;%1&quot; in &quot;%2&quot; gives both Path and Database; give one: Path for a folder of database files, Database for one database file</source>
        <translation>「%2」中的資料庫別名「%1」同時指定了 Path 與 Database；請只指定一項：Path 指定存放資料庫檔案的資料夾，Database 指定單一資料庫檔案</translation>
    </message>
    <message>
        <source>Database alias &quot;%1&quot; in &quot;%2&quot; gives neither Path (a folder of database files) nor Database (one database file)</source>
        <translation>「%2」中的資料庫別名「%1」既沒有指定 Path（存放資料庫檔案的資料夾），也沒有指定 Database（單一資料庫檔案）</translation>
    </message>
    <message>
        <source>the folder &quot;%1&quot; of database alias &quot;%2&quot;</source>
        <translation>資料庫別名「%2」的資料夾「%1」</translation>
    </message>
    <message>
        <source>No table name given for database alias &quot;%1&quot;</source>
        <translation>資料庫別名「%1」沒有指定資料表名稱</translation>
    </message>
    <message>
        <source>Database alias &quot;%1&quot; in &quot;%2&quot; gives Connection or Schema, which reach a database server; give Driver=PostgreSQL for a server, or Path or Database for SQLite files</source>
        <translation>「%2」中的資料庫別名「%1」給了 Connection 或 Schema，這兩者用於連線資料庫伺服器；伺服器請給 Driver=PostgreSQL，SQLite 檔案請給 Path 或 Database</translation>
    </message>
    <message>
        <source>Database alias &quot;%1&quot; in &quot;%2&quot; gives Path or Database, which name SQLite files; a %3 alias gives Connection= (a connection string such as &quot;host=db.example dbname=shop user=clerk&quot;, or service=NAME)</source>
        <translation>「%2」中的資料庫別名「%1」給了 Path 或 Database，這兩者指的是 SQLite 檔案；%3 別名要給 Connection=（連線字串，例如「host=db.example dbname=shop user=clerk」，或 service=名稱）</translation>
    </message>
    <message>
        <source>Database alias &quot;%1&quot; in &quot;%2&quot; gives no Connection: a connection string such as &quot;host=db.example dbname=shop user=clerk&quot;, or service=NAME</source>
        <translation>「%2」中的資料庫別名「%1」沒有給 Connection：請給連線字串，例如「host=db.example dbname=shop user=clerk」，或 service=名稱</translation>
    </message>
    <message>
        <source>Database alias &quot;%1&quot; in &quot;%2&quot;: %3</source>
        <translation>「%2」中的資料庫別名「%1」：%3</translation>
    </message>
    <message>
        <source>Database alias &quot;%1&quot; in &quot;%2&quot; gives StatementTimeout=%3, which is no number of seconds from 0.001 to 86400</source>
        <translation>「%2」中的資料庫別名「%1」給了 StatementTimeout=%3，這不是介於 0.001 到 86400 之間的秒數</translation>
    </message>
</context>
<context>
    <name>CaseFold</name>
    <message>
        <source>Cannot fold the case of &quot;%1&quot;: %2</source>
        <translation>無法轉換「%1」的大小寫：%2</translation>
    </message>
    <message>
        <source>Cannot encode folded text in UTF-8: %1</source>
        <translation>無法將轉換大小寫後的文字編碼為 UTF-8：%1</translation>
    </message>
</context>
<context>
    <name>CommandLine</name>
    <message>
        <source>Displays help on the command line.</source>
        <translation>顯示命令列的說明。</translation>
    </message>
    <message>
        <source>A SQLite database file to show instead: for this run the alias &quot;DBDEMOS&quot; is that file.</source>
        <translation>改為顯示的 SQLite 資料庫檔案：本次執行時，別名「DBDEMOS」即指此檔案。</translation>
    </message>
    <message>
        <source>The table or view of FILE to show; without it, the one named &quot;customer.db&quot; or &quot;customer&quot;, or the file&apos;s only one.</source>
        <translation>要顯示的 FILE 中的資料表或檢視表；未指定時，使用名為「customer.db」或「customer」者，或檔案中唯一的一個。</translation>
    </message>
    <message>
        <source>%1
Try &quot;%2 --help&quot;.
</source>
        <translation>%1
請試試「%2 --help」。
</translation>
    </message>
    <message>
        <source>Too many arguments: %1
Try &quot;%2 --help&quot;.
</source>
        <translation>引數太多：%1
請試試「%2 --help」。
</translation>
    </message>
    <message>
        <source>Shows one database table in a read-only grid and finds a record as you type.
Without FILE it opens the table &quot;customer.db&quot; of the database alias &quot;DBDEMOS&quot;.
In the window, Ctrl+O opens a SQLite file and Ctrl+T chooses a table.
Aliases of SQLite files and folders and of PostgreSQL servers (Driver=PostgreSQL,
Connection=...) are read from the file INCSEARCH_ALIASES names, then from
~/.config/incsearch/aliases.ini; &quot;man incsearch&quot; tells their keys.</source>
        <translation>在唯讀表格中顯示一個資料庫資料表，並隨著輸入尋找紀錄。
未指定 FILE 時，開啟資料庫別名「DBDEMOS」的資料表「customer.db」。
在視窗中，Ctrl+O 開啟 SQLite 檔案，Ctrl+T 選擇資料表。
SQLite 檔案與資料夾以及 PostgreSQL 伺服器（Driver=PostgreSQL、Connection=...）的別名，
先從 INCSEARCH_ALIASES 指定的檔案讀取，再從 ~/.config/incsearch/aliases.ini 讀取；
各鍵的說明請見「man incsearch」。</translation>
    </message>
    <message>
        <source>Search indexes of SQLite tables are kept in $XDG_CACHE_HOME/incsearch (else ~/.cache/incsearch) to be ready at the next open; deleting that folder clears them.</source>
        <translation>SQLite 資料表的搜尋索引保存在 $XDG_CACHE_HOME/incsearch（否則為 ~/.cache/incsearch），下次開啟時即可使用；刪除該資料夾即可清除。</translation>
    </message>
</context>
<context>
    <name>DatabaseRegistry</name>
    <message>
        <source>the alias file &quot;%1&quot; named by INCSEARCH_ALIASES</source>
        <translation>INCSEARCH_ALIASES 指定的別名檔「%1」</translation>
    </message>
    <message>
        <source>the alias file &quot;%1&quot;</source>
        <translation>別名檔「%1」</translation>
    </message>
    <message>
        <source>Unknown database alias &quot;%1&quot;: there is no alias file (set INCSEARCH_ALIASES or create &quot;%2&quot;)</source>
        <translation>不明的資料庫別名「%1」：沒有別名檔（請設定 INCSEARCH_ALIASES 或建立「%2」）</translation>
    </message>
    <message>
        <source>Unknown database alias &quot;%1&quot;: it is not defined in %2</source>
        <translation>不明的資料庫別名「%1」：%2 中沒有定義它</translation>
    </message>
    <message>
        <source> or </source>
        <translation> 或 </translation>
    </message>
    <message>
        <source>the command line</source>
        <translation>命令列</translation>
    </message>
    <message>
        <source>the built-in demo</source>
        <translation>內建的示範</translation>
    </message>
    <message>
        <source>No table name given for database alias &quot;%1&quot;</source>
        <translation>資料庫別名「%1」沒有指定資料表名稱</translation>
    </message>
    <message>
        <source>&quot;%1&quot;</source>
        <translation>「%1」</translation>
    </message>
    <message>
        <source>The demo folder of database alias &quot;%1&quot; is missing; looked in %2</source>
        <translation>找不到資料庫別名「%1」的示範資料夾；已找過 %2</translation>
    </message>
    <message>
        <source> and </source>
        <translation> 與 </translation>
    </message>
</context>
<context>
    <name>FontSettings</name>
    <message>
        <source>%1: unknown font setting &quot;%2&quot;</source>
        <translation>%1：不明的字型設定「%2」</translation>
    </message>
    <message>
        <source>%1: font height &quot;%2&quot; is not a non-zero number</source>
        <translation>%1：字型高度「%2」不是非零的數字</translation>
    </message>
    <message>
        <source>%1: unknown font style &quot;%2&quot;</source>
        <translation>%1：不明的字型樣式「%2」</translation>
    </message>
</context>
<context>
    <name>KeyMatcher</name>
    <message>
        <source>&quot;%1&quot; is not a valid whole number for field &quot;%2&quot;</source>
        <translation>「%1」不是欄位「%2」的有效整數</translation>
    </message>
    <message>
        <source>&quot;%1&quot; is not a valid number for field &quot;%2&quot;</source>
        <translation>「%1」不是欄位「%2」的有效數字</translation>
    </message>
    <message>
        <source>&quot;%1&quot; is not a valid date and time (YYYY-MM-DD HH:MM:SS) for field &quot;%2&quot;</source>
        <translation>「%1」不是欄位「%2」的有效日期時間（YYYY-MM-DD HH:MM:SS）</translation>
    </message>
    <message>
        <source>Field &quot;%1&quot; holds binary data, which cannot be searched</source>
        <translation>欄位「%1」存放的是二進位資料，無法搜尋</translation>
    </message>
</context>
<context>
    <name>LocateIndexBuilder</name>
    <message>
        <source>A locate index holds at most %1 records; the table has %2</source>
        <translation>搜尋索引最多容納 %1 筆紀錄；此資料表有 %2 筆</translation>
    </message>
</context>
<context>
    <name>OpenTable</name>
    <message>
        <source>search field &quot;%1&quot; of table &quot;%2&quot;</source>
        <translation>搜尋資料表「%2」的欄位「%1」</translation>
    </message>
    <message>
        <source>read records of table &quot;%1&quot;</source>
        <translation>讀取資料表「%1」的紀錄</translation>
    </message>
    <message>
        <source>read field &quot;%1&quot; of record %2 of table &quot;%3&quot;</source>
        <translation>讀取資料表「%3」第 %2 筆記錄的欄位「%1」</translation>
    </message>
</context>
<context>
    <name>OpenTableSource</name>
    <message>
        <source>read field &quot;%1&quot; of table &quot;%2&quot; for searching</source>
        <translation>讀取資料表「%2」的欄位「%1」以供搜尋</translation>
    </message>
    <message>
        <source>The search was given up</source>
        <translation>已放棄這次搜尋</translation>
    </message>
</context>
<context>
    <name>PathCheck</name>
    <message>
        <source>No permission to reach %1: a folder on its way may not be searched</source>
        <translation>沒有權限存取 %1：路徑上的某個資料夾不允許搜尋</translation>
    </message>
    <message>
        <source>%1 cannot be resolved: its symbolic links form a loop</source>
        <translation>無法解析 %1：其符號連結形成迴圈</translation>
    </message>
    <message>
        <source>%1 does not exist</source>
        <translation>%1 不存在</translation>
    </message>
    <message>
        <source>%1 cannot be reached: %2</source>
        <translation>無法存取 %1：%2</translation>
    </message>
    <message>
        <source>%1 is a folder, not a file</source>
        <translation>%1 是資料夾，不是檔案</translation>
    </message>
    <message>
        <source>%1 is not a folder</source>
        <translation>%1 不是資料夾</translation>
    </message>
    <message>
        <source>No permission to read %1</source>
        <translation>沒有權限讀取 %1</translation>
    </message>
</context>
<context>
    <name>PostgresChangeWatch</name>
    <message>
        <source>see where the log is</source>
        <translation>查看預寫日誌的位置</translation>
    </message>
    <message>
        <source>look for changes of table &quot;%1&quot;</source>
        <translation>查看資料表「%1」是否有變更</translation>
    </message>
</context>
<context>
    <name>PostgresColumnCursor</name>
    <message>
        <source>Cannot %1: the server sent a column in a form not known here</source>
        <translation>無法%1：伺服器傳來的欄位格式無法辨識</translation>
    </message>
</context>
<context>
    <name>PostgresConnection</name>
    <message>
        <source>Cannot connect to the PostgreSQL server: out of memory</source>
        <translation>無法連線到 PostgreSQL 伺服器：記憶體不足</translation>
    </message>
    <message>
        <source>%1 on %2:%3</source>
        <translation>%2:%3 上的 %1</translation>
    </message>
    <message>
        <source>%1 (schema %4) on %2:%3</source>
        <translation>%2:%3 上的 %1（結構描述 %4）</translation>
    </message>
    <message>
        <source>set up the session</source>
        <translation>設定工作階段</translation>
    </message>
    <message>
        <source>Cannot connect to &quot;%1&quot;: the server asks for the password of user &quot;%2&quot; and none was found. Put it in ~/.pgpass (or the file PGPASSFILE names) or in the service&apos;s entry of pg_service.conf, never in the alias file</source>
        <translation>無法連線到「%1」：伺服器要求使用者「%2」的密碼，但找不到密碼。請把密碼放在 ~/.pgpass（或 PGPASSFILE 指定的檔案）或 pg_service.conf 中該服務的項目裡，絕不要放在別名檔中</translation>
    </message>
    <message>
        <source>Cannot connect to the PostgreSQL server for &quot;%1&quot;: %2</source>
        <translation>無法為「%1」連線到 PostgreSQL 伺服器：%2</translation>
    </message>
    <message>
        <source>Cannot %1 in &quot;%2&quot;: the server stopped it after the statement timeout of %3 s (%4)</source>
        <translation>無法在「%2」中%1：超過 %3 秒的陳述式逾時，伺服器已將其中止（%4）</translation>
    </message>
    <message>
        <source>Cannot %1 in &quot;%2&quot;: the user &quot;%3&quot; is not allowed to (%4)</source>
        <translation>無法在「%2」中%1：使用者「%3」沒有權限（%4）</translation>
    </message>
    <message>
        <source>Cannot %1 in &quot;%2&quot;: another session holds the table locked; try again when it has finished (%3)</source>
        <translation>無法在「%2」中%1：另一個工作階段鎖住了資料表；請等它完成後再試（%3）</translation>
    </message>
    <message>
        <source>Cannot %1 in &quot;%2&quot;: %3</source>
        <translation>無法在「%2」中%1：%3</translation>
    </message>
    <message>
        <source>Cannot quote the name &quot;%1&quot; for &quot;%2&quot;: %3</source>
        <translation>無法為「%2」引用名稱「%1」：%3</translation>
    </message>
    <message>
        <source>out of memory</source>
        <translation>記憶體不足</translation>
    </message>
    <message>
        <source>its Connection is not a valid connection string: %1</source>
        <translation>其 Connection 不是有效的連線字串：%1</translation>
    </message>
    <message>
        <source>its Connection gives a password, which an alias file must not hold. Put the password in ~/.pgpass (or the file PGPASSFILE names) or in the service&apos;s entry of pg_service.conf</source>
        <translation>其 Connection 含有密碼，而別名檔不得存放密碼。請把密碼放在 ~/.pgpass（或 PGPASSFILE 指定的檔案）或 pg_service.conf 中該服務的項目裡</translation>
    </message>
    <message>
        <source>the server gave no reason</source>
        <translation>伺服器沒有說明原因</translation>
    </message>
    <message>
        <source>the server closed the connection without a reason</source>
        <translation>伺服器關閉了連線，沒有說明原因</translation>
    </message>
    <message>
        <source>Cannot %1 in &quot;%2&quot;: the connection to the server was lost (%3). What the grid shows stays; the table connects again by itself</source>
        <translation>無法在「%2」中%1：與伺服器的連線中斷了（%3）。表格中已顯示的內容會保留；資料表會自行重新連線</translation>
    </message>
    <message>
        <source>Cannot %1 in &quot;%2&quot;: the server stopped it, since what it replays from its primary changed what was read (%3)</source>
        <translation>無法在「%2」中%1：伺服器從主要伺服器重播的內容變更了所讀取的資料，因此中止了它（%3）</translation>
    </message>
    <message>
        <source>Cannot connect to the PostgreSQL server for &quot;%1&quot;: no answer within %2 s</source>
        <translation>無法為「%1」連線到 PostgreSQL 伺服器：%2 秒內沒有回應</translation>
    </message>
</context>
<context>
    <name>PostgresDatabase</name>
    <message>
        <source>count the records of table &quot;%1&quot;</source>
        <translation>計算資料表「%1」的紀錄數</translation>
    </message>
    <message>
        <source>estimate the records of table &quot;%1&quot;</source>
        <translation>估計資料表「%1」的紀錄數</translation>
    </message>
    <message>
        <source>read the keys of table &quot;%1&quot;</source>
        <translation>讀取資料表「%1」的鍵</translation>
    </message>
    <message>
        <source>find a record of table &quot;%1&quot; again</source>
        <translation>重新找到資料表「%1」中的紀錄</translation>
    </message>
    <message>
        <source>find how many sessions the server has free</source>
        <translation>查詢伺服器尚有多少可用的連線</translation>
    </message>
    <message>
        <source>read the statistics of table &quot;%1&quot;</source>
        <translation>讀取資料表「%1」的統計資料</translation>
    </message>
</context>
<context>
    <name>PostgresSchema</name>
    <message>
        <source>read the schema &quot;%1&quot;</source>
        <translation>讀取結構描述「%1」</translation>
    </message>
    <message>
        <source>The database &quot;%1&quot; has no schema &quot;%2&quot;; give an existing one with Schema= in the alias</source>
        <translation>資料庫「%1」沒有結構描述「%2」；請在別名中以 Schema= 指定一個存在的結構描述</translation>
    </message>
    <message>
        <source>The database &quot;%1&quot; does not let its user use the schema &quot;%2&quot;</source>
        <translation>資料庫「%1」不允許其使用者使用結構描述「%2」</translation>
    </message>
    <message>
        <source>read the list of tables</source>
        <translation>讀取資料表清單</translation>
    </message>
    <message>
        <source>find table &quot;%1&quot;</source>
        <translation>尋找資料表「%1」</translation>
    </message>
    <message>
        <source>The database &quot;%1&quot; holds no table &quot;%2&quot;</source>
        <translation>資料庫「%1」中沒有資料表「%2」</translation>
    </message>
    <message>
        <source>read the columns of table &quot;%1&quot;</source>
        <translation>讀取資料表「%1」的欄位</translation>
    </message>
    <message>
        <source>Table &quot;%1&quot; in &quot;%2&quot; has no columns</source>
        <translation>「%2」中的資料表「%1」沒有欄位</translation>
    </message>
    <message>
        <source>read the key of table &quot;%1&quot;</source>
        <translation>讀取資料表「%1」的鍵</translation>
    </message>
    <message>
        <source>The view &quot;%1&quot; in &quot;%2&quot; cannot be shown: a view has no key, and a server returns its rows in no stable order. Show a table with a primary key, or a materialized view with a unique index</source>
        <translation>無法顯示「%2」中的檢視表「%1」：檢視表沒有鍵，而伺服器傳回的資料列沒有穩定的順序。請顯示有主鍵的資料表，或有唯一索引的具體化檢視表</translation>
    </message>
    <message>
        <source>The table &quot;%1&quot; in &quot;%2&quot; cannot be shown: it has neither a primary key nor a unique index on columns that hold no NULLs, and a server returns its rows in no stable order. Give it a primary key</source>
        <translation>無法顯示「%2」中的資料表「%1」：它既沒有主鍵，也沒有建在不含 NULL 的欄位上的唯一索引，而伺服器傳回的資料列沒有穩定的順序。請為它加上主鍵</translation>
    </message>
    <message>
        <source>read table &quot;%1&quot;</source>
        <translation>讀取資料表「%1」</translation>
    </message>
</context>
<context>
    <name>PublishedNames</name>
    <message>
        <source>No object to read the property &quot;%1&quot; from</source>
        <translation>沒有可讀取屬性「%1」的物件</translation>
    </message>
    <message>
        <source>%1 has no published property &quot;%2&quot;</source>
        <translation>%1 沒有公開的屬性「%2」</translation>
    </message>
    <message>
        <source>The property &quot;%1&quot; of %2 holds no object reference</source>
        <translation>%2 的屬性「%1」不是物件參照</translation>
    </message>
    <message>
        <source>The property &quot;%1&quot; of %2 is not an event of kind %3</source>
        <translation>%2 的屬性「%1」不是 %3 類型的事件</translation>
    </message>
    <message>
        <source>The event &quot;%1&quot; of %2 cannot be assigned</source>
        <translation>無法設定 %2 的事件「%1」</translation>
    </message>
</context>
<context>
    <name>RecordCounter</name>
    <message>
        <source>count the records of table &quot;%1&quot;</source>
        <translation>計算資料表「%1」的紀錄數</translation>
    </message>
</context>
<context>
    <name>RecordOrder</name>
    <message>
        <source>count the records of table &quot;%1&quot;</source>
        <translation>計算資料表「%1」的紀錄數</translation>
    </message>
</context>
<context>
    <name>RecordPositions</name>
    <message>
        <source>read the record order of table &quot;%1&quot;</source>
        <translation>讀取資料表「%1」的紀錄順序</translation>
    </message>
</context>
<context>
    <name>SqliteConnection</name>
    <message>
        <source>the database file &quot;%1&quot;</source>
        <translation>資料庫檔案「%1」</translation>
    </message>
    <message>
        <source>open the database</source>
        <translation>開啟資料庫</translation>
    </message>
    <message>
        <source>Cannot %1 in &quot;%2&quot;: another program holds the database locked for writing; try again when it has finished</source>
        <translation>無法在「%2」中%1：另一個程式正鎖定資料庫以寫入；請待它完成後再試</translation>
    </message>
    <message>
        <source>Cannot %1 in &quot;%2&quot;: the database file is damaged or truncated (%3)</source>
        <translation>無法在「%2」中%1：資料庫檔案已損壞或被截斷（%3）</translation>
    </message>
    <message>
        <source>Cannot %1 in &quot;%2&quot;: %3</source>
        <translation>無法在「%2」中%1：%3</translation>
    </message>
    <message>
        <source>Cannot open &quot;%1&quot;: it is in write-ahead-log mode, its log &quot;%2&quot; holds committed changes, and the log&apos;s index &quot;%3&quot; is missing. Reading the log without its index would mean writing one, which this program never does; opening the database once in a program that may write to it (the sqlite3 shell, say) makes the index again.</source>
        <translation>無法開啟「%1」：它處於預寫式日誌（WAL）模式，其日誌「%2」含有已提交的變更，而日誌的索引「%3」不見了。沒有索引就讀取日誌必須寫入一個索引，而本程式從不寫入；請用可以寫入的程式（例如 sqlite3 命令列）開啟這個資料庫一次，就會重建索引。</translation>
    </message>
    <message>
        <source>make the connection safe for untrusted files</source>
        <translation>為不受信任的檔案設定安全的連線</translation>
    </message>
    <message>
        <source>look for changes</source>
        <translation>檢查變更</translation>
    </message>
    <message>
        <source>Cannot %1 in &quot;%2&quot;: another program changed the database while it was read; it is read again once the change is seen</source>
        <translation>無法在「%2」中%1：讀取時另一個程式變更了資料庫；偵測到變更後會重新讀取</translation>
    </message>
    <message>
        <source>Cannot %1 in &quot;%2&quot;: a table or view in it is defined by more SQL than the %3 MB this program reads (%4)</source>
        <translation>無法在「%2」中%1：其中某個資料表或檢視表的 SQL 定義超過本程式讀取的 %3 MB 上限（%4）</translation>
    </message>
    <message>
        <source>Cannot %1 in &quot;%2&quot;: the file, or its &quot;-wal&quot; or &quot;-shm&quot; beside it, cannot be opened for reading (%3)</source>
        <translation>無法在「%2」中%1：無法開啟該檔案或其旁邊的「-wal」或「-shm」檔來讀取（%3）</translation>
    </message>
    <message>
        <source>Cannot open &quot;%1&quot;: the file is not a SQLite database</source>
        <translation>無法開啟「%1」：該檔案不是 SQLite 資料庫</translation>
    </message>
    <message>
        <source>The database file &quot;%1&quot; is not a regular file but %2, which cannot be read as a database</source>
        <translation>資料庫檔案「%1」不是一般檔案，而是%2，無法當作資料庫讀取</translation>
    </message>
    <message>
        <source>Cannot open &quot;%1&quot;: &quot;%2&quot; beside it is not a regular file but %3. This program opens nothing beside a database that is not a regular file; remove it, or copy the database elsewhere.</source>
        <translation>無法開啟「%1」：旁邊的「%2」不是一般檔案，而是%3。本程式不開啟資料庫旁任何不是一般檔案的東西；請移除它，或把資料庫複製到別處。</translation>
    </message>
    <message>
        <source>Cannot %1 in &quot;%2&quot;: a value in it is larger than the %3 MB this program reads (%4)</source>
        <translation>無法在「%2」中%1：其中有一個值大於本程式讀取的 %3 MB（%4）</translation>
    </message>
    <message>
        <source>Cannot %1 in &quot;%2&quot;: the read took more work than this program gives one read of a view (its rows may be endless, or slow to compute)</source>
        <translation>無法在「%2」中%1：這次讀取所需的工作量超過本程式給檢視表單次讀取的上限（它的記錄可能沒有盡頭，或計算得很慢）</translation>
    </message>
    <message>
        <source>Cannot %1 in &quot;%2&quot;: it needs more memory than the %3 MB this program gives SQLite</source>
        <translation>無法在「%2」中%1：它需要的記憶體超過本程式給 SQLite 的 %3 MB</translation>
    </message>
    <message>
        <source>read the journal mode</source>
        <translation>讀取日誌模式</translation>
    </message>
</context>
<context>
    <name>SqliteDatabase</name>
    <message>
        <source>count the records of table &quot;%1&quot;</source>
        <translation>計算資料表「%1」的紀錄數</translation>
    </message>
    <message>
        <source>read the keys of table &quot;%1&quot;</source>
        <translation>讀取資料表「%1」的鍵</translation>
    </message>
    <message>
        <source>find a record again in table &quot;%1&quot;</source>
        <translation>在資料表「%1」中重新找到紀錄</translation>
    </message>
</context>
<context>
    <name>SqlitePageCursor</name>
    <message>
        <source>page %1 of table &quot;%2&quot; is not what the file&apos;s b-tree of the table says it is</source>
        <translation>資料表「%2」的第 %1 頁與檔案中該資料表的 B 樹所記載的不符</translation>
    </message>
</context>
<context>
    <name>SqliteSchema</name>
    <message>
        <source>read the kind of table &quot;%1&quot;</source>
        <translation>讀取資料表「%1」的種類</translation>
    </message>
    <message>
        <source>read the key of table &quot;%1&quot;</source>
        <translation>讀取資料表「%1」的鍵</translation>
    </message>
    <message>
        <source>read the list of tables</source>
        <translation>讀取資料表清單</translation>
    </message>
    <message>
        <source>read the columns of table &quot;%1&quot;</source>
        <translation>讀取資料表「%1」的欄位</translation>
    </message>
    <message>
        <source>Table &quot;%1&quot; in &quot;%2&quot; has no columns</source>
        <translation>「%2」中的資料表「%1」沒有欄位</translation>
    </message>
    <message>
        <source>Table &quot;%1&quot; has columns named rowid, _rowid_ and oid, so its records cannot be put in order</source>
        <translation>資料表「%1」有名為 rowid、_rowid_ 與 oid 的欄位，因此無法排定其紀錄的順序</translation>
    </message>
</context>
<context>
    <name>SqliteSideFile</name>
    <message>
        <source>a named pipe</source>
        <translation>具名管道</translation>
    </message>
    <message>
        <source>a device</source>
        <translation>裝置</translation>
    </message>
    <message>
        <source>a socket</source>
        <translation>通訊端</translation>
    </message>
    <message>
        <source>a folder</source>
        <translation>資料夾</translation>
    </message>
    <message>
        <source>no file</source>
        <translation>非檔案</translation>
    </message>
</context>
<context>
    <name>TApplication</name>
    <message>
        <source>The application object needs a running QApplication</source>
        <translation>應用程式物件需要一個執行中的 QApplication</translation>
    </message>
    <message>
        <source>The application has no main form to run</source>
        <translation>應用程式沒有可執行的主視窗</translation>
    </message>
    <message>
        <source>An unknown error occurred</source>
        <translation>發生不明的錯誤</translation>
    </message>
</context>
<context>
    <name>TDBGridModel</name>
    <message>
        <source>“%1” matches the search</source>
        <translation>「%1」符合搜尋的文字</translation>
    </message>
</context>
<context>
    <name>TDataSet</name>
    <message>
        <source>%1: field &quot;%2&quot; not found</source>
        <translation>%1：找不到欄位「%2」</translation>
    </message>
    <message>
        <source>Data set</source>
        <translation>資料集</translation>
    </message>
    <message>
        <source>move</source>
        <translation>移動</translation>
    </message>
    <message>
        <source>search</source>
        <translation>搜尋</translation>
    </message>
    <message>
        <source>%1: locating by several fields (&quot;%2&quot;) is not supported</source>
        <translation>%1：不支援依多個欄位（「%2」）搜尋</translation>
    </message>
    <message>
        <source>%1: cannot %2 while the data set is closed</source>
        <translation>%1：資料集關閉時無法%2</translation>
    </message>
</context>
<context>
    <name>TField</name>
    <message>
        <source>%1… (%2 bytes in all)</source>
        <translation>%1…（共 %2 位元組）</translation>
    </message>
    <message>
        <source>(binary, %1 bytes)</source>
        <translation>（二進位資料，%1 位元組）</translation>
    </message>
    <message>
        <source>(too large to read)</source>
        <translation>（太大，無法讀取）</translation>
    </message>
</context>
<context>
    <name>TForm1</name>
    <message>
        <source>Invalid class cast: %1 is not a TSpeedButton</source>
        <translation>無效的類別轉換：%1 不是 TSpeedButton</translation>
    </message>
    <message>
        <source>nothing</source>
        <translation>（沒有物件）</translation>
    </message>
    <message>
        <source>Open Database</source>
        <translation>開啟資料庫</translation>
    </message>
    <message>
        <source>SQLite databases (*.db *.sqlite *.sqlite3 *.db3);;All files (*)</source>
        <translation>SQLite 資料庫 (*.db *.sqlite *.sqlite3 *.db3);;所有檔案 (*)</translation>
    </message>
    <message>
        <source>changes by other programs show within a second</source>
        <translation>其他程式的變更會在一秒內顯示</translation>
    </message>
</context>
<context>
    <name>TFormLoader</name>
    <message>
        <source>The stored layout &quot;%1&quot; of %2 cannot be read: %3</source>
        <translation>無法讀取 %2 的版面配置「%1」：%3</translation>
    </message>
    <message>
        <source>Layout &quot;%1&quot; is not valid JSON: %2 at offset %3</source>
        <translation>版面配置「%1」不是有效的 JSON：%2（位移 %3）</translation>
    </message>
    <message>
        <source>Layout &quot;%1&quot; does not describe a form object</source>
        <translation>版面配置「%1」描述的不是表單物件</translation>
    </message>
    <message>
        <source>the form</source>
        <translation>表單</translation>
    </message>
    <message>
        <source>it describes class &quot;%1&quot;, not the form&apos;s class %2</source>
        <translation>它描述的是類別「%1」，而不是表單的類別 %2</translation>
    </message>
    <message>
        <source>it names the form &quot;%1&quot;, but the form is created as &quot;%2&quot;</source>
        <translation>它將表單命名為「%1」，但表單建立時的名稱是「%2」</translation>
    </message>
    <message>
        <source>%1 has an unknown entry &quot;%2&quot;</source>
        <translation>%1 含有不明的項目「%2」</translation>
    </message>
    <message>
        <source>%1 has no name</source>
        <translation>%1 沒有名稱</translation>
    </message>
    <message>
        <source>%1 has no class</source>
        <translation>%1 沒有類別</translation>
    </message>
    <message>
        <source>the properties of %1 are not an object</source>
        <translation>%1 的屬性不是物件</translation>
    </message>
    <message>
        <source>the children of %1 are not a list</source>
        <translation>%1 的子元件不是清單</translation>
    </message>
    <message>
        <source>a child of %1 is not an object</source>
        <translation>%1 的一個子元件不是物件</translation>
    </message>
    <message>
        <source>a component</source>
        <translation>一個元件</translation>
    </message>
    <message>
        <source>the name &quot;%1&quot; is used twice</source>
        <translation>名稱「%1」用了兩次</translation>
    </message>
    <message>
        <source>the class &quot;%1&quot; of &quot;%2&quot; is not a registered component class</source>
        <translation>「%2」的類別「%1」不是已登錄的元件類別</translation>
    </message>
    <message>
        <source>the class &quot;%1&quot; of &quot;%2&quot; has no invokable constructor taking its parent</source>
        <translation>「%2」的類別「%1」沒有以父物件為參數、可呼叫的建構式</translation>
    </message>
    <message>
        <source>%1 has no property &quot;%2&quot;</source>
        <translation>%1 沒有屬性「%2」</translation>
    </message>
    <message>
        <source>the property &quot;%1&quot; of %2 cannot be set</source>
        <translation>%2 的屬性「%1」無法設定</translation>
    </message>
    <message>
        <source>the property &quot;%1&quot; of %2 does not take the value &quot;%3&quot;</source>
        <translation>%2 的屬性「%1」不接受值「%3」</translation>
    </message>
    <message>
        <source>the property &quot;%1&quot; of %2 needs an object of settings</source>
        <translation>%2 的屬性「%1」需要一個設定物件</translation>
    </message>
    <message>
        <source>Layout &quot;%1&quot;: %2.%3</source>
        <translation>版面配置「%1」：%2.%3</translation>
    </message>
    <message>
        <source>the property &quot;%1&quot; of %2 refers to &quot;%3&quot;, which is not in the layout</source>
        <translation>%2 的屬性「%1」參照了「%3」，但版面配置中沒有它</translation>
    </message>
    <message>
        <source>the property &quot;%1&quot; of %2 cannot refer to %3</source>
        <translation>%2 的屬性「%1」不能參照 %3</translation>
    </message>
    <message>
        <source>the event &quot;%1&quot; of %2 names &quot;%3&quot;, but the form %4 publishes no method %5</source>
        <translation>%2 的事件「%1」指定了「%3」，但表單 %4 沒有公開方法 %5</translation>
    </message>
    <message>
        <source>the property &quot;%1&quot; of %2 has no value &quot;%3&quot;</source>
        <translation>%2 的屬性「%1」沒有值「%3」</translation>
    </message>
    <message>
        <source>the form&apos;s field &quot;%1&quot; has no component of that name</source>
        <translation>表單的欄位「%1」沒有同名的元件</translation>
    </message>
    <message>
        <source>the form&apos;s field &quot;%1&quot; cannot hold %2</source>
        <translation>表單的欄位「%1」無法容納 %2</translation>
    </message>
    <message>
        <source>Layout &quot;%1&quot;: %2</source>
        <translation>版面配置「%1」：%2</translation>
    </message>
</context>
<context>
    <name>TIncSearch</name>
    <message>
        <source>%1 is not a TDataSource</source>
        <translation>%1 不是 TDataSource</translation>
    </message>
    <message>
        <source>Cannot search: %1 is not a TDBGrid</source>
        <translation>無法搜尋：%1 不是 TDBGrid</translation>
    </message>
</context>
<context>
    <name>TIncSearchStatus</name>
    <message>
        <source>Search is off</source>
        <translation>搜尋已關閉</translation>
    </message>
    <message>
        <source>Search is off. %1 switches it on.</source>
        <translation>搜尋已關閉。按 %1 開啟。</translation>
    </message>
    <message>
        <source>Search is on: type to find</source>
        <translation>搜尋已開啟：輸入文字即可尋找</translation>
    </message>
    <message>
        <source>Search is on: “%1”, no match</source>
        <translation>搜尋已開啟：「%1」，找不到符合的資料</translation>
    </message>
    <message>
        <source>Search is on: “%1”</source>
        <translation>搜尋已開啟：「%1」</translation>
    </message>
    <message>
        <source>Search is on: “%1”, searching…</source>
        <translation>搜尋已開啟：「%1」，搜尋中…</translation>
    </message>
    <message>
        <source>%1 — %2</source>
        <translation>%1 — %2</translation>
    </message>
    <message>
        <source>Search is on: type a text first, then find its next match</source>
        <translation>搜尋已開啟：請先輸入文字，再尋找下一筆符合的資料</translation>
    </message>
    <message>
        <source>%1; past the last match, round to the first</source>
        <translation>%1；已過最後一筆符合的資料，回到第一筆</translation>
    </message>
    <message>
        <source>%1; before the first match, round to the last</source>
        <translation>%1；已在第一筆符合的資料之前，回到最後一筆</translation>
    </message>
    <message>
        <source>%1; the next key starts a new search</source>
        <translation>%1；下一個按鍵會開始新的搜尋</translation>
    </message>
    <message>
        <source>Search is off, so there is nothing to find</source>
        <translation>搜尋已關閉，沒有可尋找的資料</translation>
    </message>
    <message>
        <source>Search is off, so there is nothing to find. %1 switches it on.</source>
        <translation>搜尋已關閉，沒有可尋找的資料。按 %1 開啟。</translation>
    </message>
    <message>
        <source>Search is on: “%1”: %2 of %3</source>
        <translation>搜尋已開啟：「%1」：第 %2 筆，共 %3 筆</translation>
    </message>
    <message>
        <source>Search is on: “%1”: count not known yet</source>
        <translation>搜尋已開啟：「%1」：尚不知道共有幾筆</translation>
    </message>
    <message>
        <source>%1 %2</source>
        <translation>%1&#x3000;%2</translation>
    </message>
    <message>
        <source>Search is on: “%1”, searching… (%L2 of %L3 records)</source>
        <translation>搜尋已開啟：「%1」，搜尋中…（%L3 筆中已看過 %L2 筆）</translation>
    </message>
</context>
<context>
    <name>TTable</name>
    <message>
        <source>%1: no DatabaseName (alias) given</source>
        <translation>%1：沒有指定 DatabaseName（別名）</translation>
    </message>
    <message>
        <source>%1: the driver &quot;%2&quot; of database alias &quot;%3&quot; is not known</source>
        <translation>%1：資料庫別名「%3」的驅動程式「%2」不明</translation>
    </message>
    <message>
        <source>%1: cannot change %2 while the table is open</source>
        <translation>%1：資料表開啟時無法變更 %2</translation>
    </message>
    <message>
        <source>confirm a record of table &quot;%1&quot;</source>
        <translation>確認資料表「%1」中的紀錄</translation>
    </message>
    <message>
        <source>Connecting again to &quot;%1&quot;…</source>
        <translation>正在重新連線到「%1」…</translation>
    </message>
    <message>
        <source>Connecting to &quot;%1&quot;…</source>
        <translation>正在連線到「%1」…</translation>
    </message>
</context>
<context>
    <name>TableCatalog</name>
    <message>
        <source>The driver &quot;%1&quot; of database alias &quot;%2&quot; is not known</source>
        <translation>資料庫別名「%2」的驅動程式「%1」不明</translation>
    </message>
</context>
<context>
    <name>TableChooser</name>
    <message>
        <source>The database &quot;%1&quot; holds no table or view</source>
        <translation>資料庫「%1」中沒有任何資料表或檢視表</translation>
    </message>
    <message>
        <source> or </source>
        <translation> 或 </translation>
    </message>
    <message>
        <source>the tables %1</source>
        <translation>資料表 %1</translation>
    </message>
    <message>
        <source>the views %1</source>
        <translation>檢視表 %1</translation>
    </message>
    <message>
        <source>&quot;%1&quot;</source>
        <translation>「%1」</translation>
    </message>
    <message>
        <source>The database &quot;%1&quot; holds %2. %3</source>
        <translation>資料庫「%1」中有%2。%3</translation>
    </message>
    <message>
        <source>The database &quot;%1&quot; holds no table or view named %2. It holds %3. %4</source>
        <translation>資料庫「%1」中沒有名為 %2 的資料表或檢視表。其中有%3。%4</translation>
    </message>
    <message>
        <source>no table or view that can be opened</source>
        <translation>沒有可以開啟的資料表或檢視表</translation>
    </message>
    <message>
        <source>the table %1</source>
        <translation>資料表 %1</translation>
    </message>
    <message>
        <source>the view %1</source>
        <translation>檢視表 %1</translation>
    </message>
    <message>
        <source>%1 and %2</source>
        <translation>%1 與 %2</translation>
    </message>
    <message>
        <source>Choose one with Open Table (Ctrl+T), or name it after the file on the command line: incsearch FILE TABLE</source>
        <translation>請以「開啟資料表」（Ctrl+T）選擇一個，或在命令列的檔案之後指定：incsearch FILE TABLE</translation>
    </message>
    <message>
        <source>Choose one with Open Table (Ctrl+T)</source>
        <translation>請以「開啟資料表」（Ctrl+T）選擇一個</translation>
    </message>
    <message>
        <source>Choose one with Open Table (Ctrl+T), or with Table=NAME in the section [%1] of the alias file &quot;%2&quot;</source>
        <translation>請以「開啟資料表」（Ctrl+T）選擇一個，或在別名檔「%2」的 [%1] 區段以 Table=NAME 指定</translation>
    </message>
    <message>
        <source>Choose one with Open Table (Ctrl+T), with Table=NAME in the section [%1] of the alias file &quot;%2&quot;, or after the file on the command line: incsearch FILE TABLE</source>
        <translation>請以「開啟資料表」（Ctrl+T）選擇一個、在別名檔「%2」的 [%1] 區段以 Table=NAME 指定，或在命令列的檔案之後指定：incsearch FILE TABLE</translation>
    </message>
</context>
<context>
    <name>TableChooserDialog</name>
    <message>
        <source>view</source>
        <translation>檢視表</translation>
    </message>
    <message>
        <source>table</source>
        <translation>資料表</translation>
    </message>
    <message>
        <source>about %1 records</source>
        <translation>約 %1 筆紀錄</translation>
    </message>
    <message>
        <source>1 record</source>
        <translation>1 筆紀錄</translation>
    </message>
    <message>
        <source>%1 records</source>
        <translation>%1 筆紀錄</translation>
    </message>
    <message>
        <source>%1 (%2): cannot be opened: %3</source>
        <translation>%1（%2）：無法開啟：%3</translation>
    </message>
    <message>
        <source>%1 (%2, %3)</source>
        <translation>%1（%2，%3）</translation>
    </message>
    <message>
        <source>alias %1</source>
        <translation>別名 %1</translation>
    </message>
    <message>
        <source>%1 in %2</source>
        <translation>%2 中的 %1</translation>
    </message>
    <message>
        <source>Tables and views of %1</source>
        <translation>%1 的資料表與檢視表</translation>
    </message>
    <message>
        <source>Tables and views</source>
        <translation>資料表與檢視表</translation>
    </message>
    <message>
        <source>Recently opened tables</source>
        <translation>最近開啟的資料表</translation>
    </message>
    <message>
        <source>Open Table</source>
        <translation>開啟資料表</translation>
    </message>
    <message>
        <source>more than %1 records</source>
        <translation>超過 %1 筆紀錄</translation>
    </message>
    <message>
        <source>loading…</source>
        <translation>載入中…</translation>
    </message>
</context>
<context>
    <name>TableWatch</name>
    <message>
        <source>The table &quot;%1&quot; is no longer in &quot;%2&quot;: another program dropped or renamed it</source>
        <translation>資料表「%1」已不在「%2」中：另一個程式刪除了它或將它改名</translation>
    </message>
    <message>
        <source>The columns of table &quot;%1&quot; in &quot;%2&quot; were changed by another program; open the table again to see them</source>
        <translation>「%2」中資料表「%1」的欄位已被另一個程式變更；請重新開啟資料表以查看</translation>
    </message>
</context>
<context>
    <name>WorkerStepHook</name>
    <message>
        <source>Reading table &quot;%1&quot; failed where a test made it fail</source>
        <translation>讀取資料表「%1」時，在測試指定之處失敗</translation>
    </message>
</context>
</TS>
