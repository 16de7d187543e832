<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="zh_TW">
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
    <name>TForm1</name>
    <message>
        <source>Invalid class cast: %1 is not a TSpeedButton</source>
        <translation>無效的類別轉換：%1 不是 TSpeedButton</translation>
    </message>
    <message>
        <source>nothing</source>
        <translation>（沒有物件）</translation>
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
        <source>Search is on: “%1”, no match; the next key starts a new search</source>
        <translation>搜尋已開啟：「%1」，找不到符合的資料；下一個按鍵會開始新的搜尋</translation>
    </message>
    <message>
        <source>Search is on: “%1”, no match</source>
        <translation>搜尋已開啟：「%1」，找不到符合的資料</translation>
    </message>
    <message>
        <source>Search is on: “%1”; the next key starts a new search</source>
        <translation>搜尋已開啟：「%1」；下一個按鍵會開始新的搜尋</translation>
    </message>
    <message>
        <source>Search is on: “%1”</source>
        <translation>搜尋已開啟：「%1」</translation>
    </message>
</context>
</TS>
