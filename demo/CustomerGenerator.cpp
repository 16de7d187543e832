/*
 * Fills a SQLite file with one table of made-up customers whose values come from a single seeded
 * random stream. Write opens a new file, and writeRows then repeats one cycle per record: drawRow
 * fills a reused Row, plant overwrites the company on a few fixed records, and bind hands the Row
 * to the prepared INSERT. The Draw object is the shared state, so the order and number of draws
 * decide the content: one more draw, or one more word in a list, changes the rows for the same
 * seed. Bound text points into the Row, which has to stay unchanged until the statement has run.
 */
#include "demo/CustomerGenerator.h"

#include "core/Exception.h"

#include <QFile>

#include <sqlite3.h>

#include <array>
#include <chrono>
#include <cstdint>
#include <memory>
#include <random>
#include <span>
#include <string>

namespace {
using Words = std::span<const char* const>;

// --- Word lists --------------------------------------------------------------------------
// None of them holds a word beginning with "Vantor" or "Kq": the benchmark cases rely on
// those prefixes matching only the planted companies, or nothing at all.

constexpr const char* englishLeads[] = {
    "Atlas",    "Beacon",   "Blue Ridge", "Bright",    "Cedar",     "Clearwater", "Coastal",
    "Copper",   "Crescent", "Crown",      "Eagle",     "Evergreen", "Falcon",     "Granite",
    "Golden",   "Harbor",   "Highland",   "Horizon",   "Iron",      "Keystone",   "Lakeside",
    "Liberty",  "Maple",    "Meridian",   "Midland",   "Northern",  "Oak",        "Pacific",
    "Pinnacle", "Prairie",  "Redwood",    "Riverside", "Silver",    "Summit",     "Sterling",
    "Sunrise",  "Union",    "Valley",     "Westfield", "Willow",    "Juniper",    "Orchard",
    "Thistle",  "Saffron",  "Quarry",     "Bluebell",  "Driftwood", "Foxglove",   "Tidewater",
};
// This list and englishSuffixes stay outside Names: appendEnglishCompany reads them directly, also
// when it names a company in a country of another style.
constexpr const char* englishNouns[] = {
    "Trading", "Supply",     "Logistics", "Foods",     "Textiles",    "Hardware", "Electronics",
    "Imports", "Outfitters", "Mills",     "Works",     "Instruments", "Freight",  "Bakery",
    "Books",   "Pharmacy",   "Marine",    "Garden",    "Tools",       "Printing", "Coffee",
    "Cycles",  "Ceramics",   "Optics",    "Furniture", "Paper",       "Dairy",    "Glassworks",
};
constexpr const char* englishSuffixes[] = {
    "Ltd.", "Inc.", "& Co.", "Group", "LLC", "Partners", "Company", "Corp.",
};
constexpr const char* englishFirstNames[] = {
    "James", "Mary",  "Robert", "Linda", "Michael", "Susan",  "David", "Karen",  "Olivia",
    "Ethan", "Grace", "Henry",  "Chloe", "Samuel",  "Amelia", "Noah",  "Hannah", "Owen",
    "Ruby",  "Isaac", "Zoë",    "Renée", "Chloé",   "Aidan",  "Niamh", "Priya",  "Wei",
};
constexpr const char* englishSurnames[] = {
    "Smith",     "Johnson", "Brown",     "Taylor", "Walker",     "Harris",  "Clarke",
    "Morgan",    "Bennett", "Hughes",    "Foster", "Palmer",     "Reid",    "Sullivan",
    "Kowalski",  "O'Brien", "Nguyen",    "Patel",  "Fitzgerald", "MacLeod", "Whitaker",
    "Abernathy", "Okafor",  "Delacroix", "Brontë", "Lindgren",   "Achebe",  "Yamamoto",
};
constexpr const char* englishStreetNames[] = {
    "Maple",  "Oak",    "Harbor",   "Mill",    "Church", "Station",   "Elm",      "Lincoln",
    "Bridge", "Market", "Chestnut", "Orchard", "Canal",  "Hillcrest", "Kingsway", "Lakeview",
};
constexpr const char* englishStreetForms[] = {
    "# @ Street", "# @ Avenue", "# @ Road", "# @ Lane", "# @ Drive", "# @ Way", "Unit #, @ Court",
};

constexpr const char* germanFirstNames[] = {
    "Jürgen", "Anja", "Lukas", "Sören", "Käthe", "Günter", "Lena", "Björn", "Mathias", "Ulrike",
};
constexpr const char* germanSurnames[] = {
    "Müller", "Schröder", "Weiß",    "Groß",     "Köhler", "Hoffmann",
    "Bäcker", "Krämer",   "Schäfer", "Brückner", "Fuchs",  "Wagner",
};
constexpr const char* germanLeads[] = {
    "Nord", "Süd", "Rhein", "Alpen", "Elbe", "Donau", "Schwarzwald", "Ostsee",
};
// The trades that '*' stands for. appendFormedCompany reads this list for any style, and only the
// German forms contain a '*'; using it in another style's forms would put German words there.
constexpr const char* germanNouns[] = {
    "Maschinenbau", "Feinkost", "Metallwerk",     "Papierfabrik",
    "Spedition",    "Brauerei", "Elektrotechnik", "Möbelhaus",
};
constexpr const char* germanCompanyForms[] = {
    "$ GmbH", "Großhandel $", "^ * GmbH", "$ & Söhne KG", "^ * AG", "$ *",
};
constexpr const char* germanStreetNames[] = {
    "Linden", "Garten", "Mühlen", "Berg", "Schiller", "Bahnhof", "Kirch", "Wald", "Rosen", "Haupt",
};
// The name and the ending join without a space to make one compound word: "Linden" with "@straße
// #" and number 12 gives "Lindenstraße 12".
constexpr const char* germanStreetForms[] = {"@straße #", "@weg #", "@gasse #", "Am @ #"};

constexpr const char* frenchFirstNames[] = {
    "Élodie", "Étienne", "François", "Hélène",  "Jérôme",
    "Benoît", "Cécile",  "Loïc",     "Margaux", "Thérèse",
};
constexpr const char* frenchSurnames[] = {
    "Lefèvre", "Dubois",    "Moreau",   "Girard", "Fontaine",
    "Mercier", "Chevalier", "Lemaître", "Bérard", "Rousseau",
};
// The leads in lower case read right only after another word, which every French form with a '^'
// supplies: "Atelier ^" with "du Lac" gives "Atelier du Lac".
constexpr const char* frenchLeads[] = {
    "du Lac", "des Alpes", "Océane", "Lumière", "Étoile", "Belle Rive", "Château Vert", "l'Aube",
};
constexpr const char* frenchCompanyForms[] = {
    "Société $", "$ et Fils", "Boulangerie %", "Maison $", "Atelier ^", "Éditions ^", "Café ^",
};
constexpr const char* frenchStreetNames[] = {
    "des Lilas", "Victor-Hugo", "de la Paix", "du Moulin", "Saint-Éloi", "des Écoles", "Pasteur",
};
constexpr const char* frenchStreetForms[] = {"#, rue @", "#, avenue @", "#, boulevard @",
                                             "#, place @"};

constexpr const char* spanishFirstNames[] = {
    "José", "María", "Íñigo", "Lucía", "Andrés", "Begoña", "Joaquín", "Inés", "Raúl", "Sofía",
};
constexpr const char* spanishSurnames[] = {
    "Núñez", "García", "Martínez", "Ibáñez",  "Peña",
    "Muñoz", "Gómez",  "Ortega",   "Castaño", "Domínguez",
};
constexpr const char* spanishLeads[] = {
    "del Sur", "Andaluza", "Ñandú", "La Montaña", "El Faro", "Costa Azul", "Del Valle",
};
constexpr const char* spanishCompanyForms[] = {
    "Distribuidora $", "$ y Asociados", "Hermanos $", "Comercial ^", "Textiles ^", "Ferretería ^",
};
constexpr const char* spanishStreetNames[] = {
    "Mayor", "de Alcalá", "del Río", "San Martín", "de la Constitución", "Jacarandá",
};
constexpr const char* spanishStreetForms[] = {"Calle @ #", "Avenida @ #", "Paseo @ #"};

constexpr const char* nordicFirstNames[] = {
    "Søren", "Åsa", "Bjørn", "Ingrid", "Mikkel", "Astrid", "Jens", "Märta", "Ole", "Frida",
};
constexpr const char* nordicSurnames[] = {
    "Jørgensen", "Ødegård",   "Lindqvist", "Åberg",    "Sørensen",
    "Nyström",   "Halvorsen", "Bækgaard",  "Engström", "Dahl",
};
constexpr const char* nordicLeads[] = {
    "Ærø", "Fjord", "Nordlys", "Skagen", "Øresund", "Vinter", "Lofoten",
};
constexpr const char* nordicCompanyForms[] = {
    "$ Handel A/S", "^ Fisk", "^ Design AB", "$ & Søn", "^ Trævarer AS",
};
constexpr const char* nordicStreetNames[] = {"Kongens", "Strand", "Havne",
                                             "Kirke",   "Skov",   "Storm"};
constexpr const char* nordicStreetForms[] = {"@gade #", "@gatan #", "@veien #"};

constexpr const char* turkishFirstNames[] = {
    "Ayşe", "Mehmet", "İbrahim", "Gül", "Çağrı", "Şule", "Ömer", "Özge", "Ilgın", "Tuğba",
};
constexpr const char* turkishSurnames[] = {
    "Yılmaz", "Öztürk", "Şahin", "Çelik", "Aydın", "Doğan", "Kılıç", "Arslan", "Güneş", "İnce",
};
constexpr const char* turkishLeads[] = {
    "İstanbul", "Ege", "Anadolu", "Boğaziçi", "Karadeniz", "Işık", "İpek",
};
constexpr const char* turkishCompanyForms[] = {
    "^ Ticaret A.Ş.", "$ İnşaat", "$ Tekstil Ltd. Şti.", "^ Gıda San.", "$ Kardeşler",
};
constexpr const char* turkishStreetNames[] = {
    "Atatürk", "İstiklal", "Cumhuriyet", "Bağdat", "Gül", "Çınar",
};
constexpr const char* turkishStreetForms[] = {"@ Caddesi No: #", "@ Sokak No: #"};

constexpr const char* greekFirstNames[] = {
    "Γιώργος", "Ελένη", "Νίκος", "Μαρία", "Δημήτρης", "Σοφία", "Κώστας", "Αναστασία",
};
constexpr const char* greekSurnames[] = {
    "Παπαδόπουλος", "Οικονόμου", "Γεωργίου", "Νικολάου", "Δημητρίου", "Ιωάννου", "Κωνσταντίνου",
};
constexpr const char* greekLeads[] = {
    "Όλυμπος", "Αιγαίο", "Θάλασσα", "Ήλιος", "Ερμής", "Σελήνη", "Κρήτη",
};
constexpr const char* greekCompanyForms[] = {
    "^ Εμπορική Α.Ε.",
    "$ & Σια Ο.Ε.",
    "^ Ναυτιλιακή",
    "$ Τρόφιμα",
};
constexpr const char* greekStreetNames[] = {
    "Ερμού", "Σταδίου", "Πανεπιστημίου", "Αθηνάς", "Αριστοτέλους",
};
constexpr const char* greekStreetForms[] = {"Οδός @ #", "Λεωφόρος @ #"};

constexpr const char* chineseSurnames[] = {
    "陳", "林", "黃", "張", "李", "王", "吳", "劉", "蔡", "楊", "許", "鄭",
};
constexpr const char* chineseGivenNames[] = {
    "志明", "淑芬", "家豪", "雅婷", "俊傑", "美玲", "建宏", "怡君", "冠宇", "詩涵", "承恩", "佩珊",
};
constexpr const char* chineseLeads[] = {
    "金龍", "永信", "華興", "瑞豐", "恆昌", "合益", "東昇", "福美", "鴻運", "天成", "青山", "德馨",
};
constexpr const char* chineseNouns[] = {
    "貿易", "電子", "食品", "紡織", "五金", "物流", "企業", "茶行", "印刷", "建材",
};
constexpr const char* chineseSuffixes[] = {"股份有限公司", "有限公司", "商行", ""};
constexpr const char* chineseStreetNames[] = {
    "中山路", "民生東路二段", "忠孝東路四段", "復興南路一段", "中正路", "文化路", "光復路",
};
// Only '@' and '#' are replaced; the 3 and the 5 are literal text. "@#號3樓" with 中山路 and 12 gives
// "中山路12號3樓".
constexpr const char* chineseStreetForms[] = {"@#號", "@#號3樓", "@#巷5號"};

// --- Countries ---------------------------------------------------------------------------

enum class Style { English, German, French, Spanish, Nordic, Turkish, Greek, Chinese };

// Name must not be null, since drawRow assigns it to a std::string. Region may be null and then
// reaches the table as SQL NULL.
struct City {
    const char* Name;
    const char* Region; // none where the country has no regions in its addresses
};

struct Country {
    const char* Name;
    Style NameStyle;
    // The country's share of the rows, relative to the sum of all weights rather than out of 100:
    // the USA's 20 of 88 is about 23%. drawCountry relies on it not being negative.
    int Weight;
    const char* PostalForm; // '#' a digit, '@' a capital letter; none where there are no codes
    const char* PhoneForm;  // '#' a digit
    // Cities and TaxRates view the static arrays below and must not be empty, because a draw takes
    // the remainder by their size. Entries are equally likely, so listing one twice doubles its
    // chance.
    std::span<const City> Cities;
    std::span<const double> TaxRates;
};

constexpr City usCities[] = {
    {"Seattle", "WA"},     {"Portland", "OR"}, {"Denver", "CO"},   {"Austin", "TX"},
    {"Boston", "MA"},      {"Chicago", "IL"},  {"Atlanta", "GA"},  {"San Diego", "CA"},
    {"Minneapolis", "MN"}, {"Savannah", "GA"}, {"Santa Fe", "NM"}, {"Burlington", "VT"},
};
constexpr City canadaCities[] = {
    {"Toronto", "ON"}, {"Vancouver", "BC"}, {"Halifax", "NS"},
    {"Calgary", "AB"}, {"Montréal", "QC"},  {"Québec", "QC"},
};
// A missing region is decided city by city, not for the whole country: London gets NULL where
// Leeds gets "West Yorkshire".
constexpr City ukCities[] = {
    {"London", nullptr},       {"Leeds", "West Yorkshire"}, {"Bristol", nullptr},
    {"Edinburgh", "Scotland"}, {"Cardiff", "Wales"},        {"York", "North Yorkshire"},
};
constexpr City australiaCities[] = {
    {"Sydney", "NSW"},
    {"Melbourne", "VIC"},
    {"Perth", "WA"},
    {"Hobart", "TAS"},
};
constexpr City germanyCities[] = {
    {"Berlin", "Berlin"},
    {"Hamburg", "Hamburg"},
    {"München", "Bayern"},
    {"Köln", "Nordrhein-Westfalen"},
    {"Düsseldorf", "Nordrhein-Westfalen"},
    {"Nürnberg", "Bayern"},
    {"Lübeck", "Schleswig-Holstein"},
};
constexpr City austriaCities[] = {
    {"Wien", nullptr},
    {"Graz", "Steiermark"},
    {"Innsbruck", "Tirol"},
};
constexpr City franceCities[] = {
    {"Paris", "Île-de-France"},
    {"Lyon", "Auvergne-Rhône-Alpes"},
    {"Marseille", "Provence-Alpes-Côte d'Azur"},
    {"Besançon", "Bourgogne-Franche-Comté"},
    {"Nîmes", "Occitanie"},
    {"Orléans", "Centre-Val de Loire"},
};
constexpr City spainCities[] = {
    {"Madrid", "Madrid"},    {"Sevilla", "Andalucía"}, {"A Coruña", "Galicia"},
    {"Málaga", "Andalucía"}, {"Córdoba", "Andalucía"},
};
constexpr City mexicoCities[] = {
    {"Ciudad de México", "CDMX"},
    {"Mérida", "Yucatán"},
    {"Querétaro", "Querétaro"},
    {"León", "Guanajuato"},
};
constexpr City denmarkCities[] = {
    {"København", nullptr},
    {"Århus", "Midtjylland"},
    {"Odense", "Syddanmark"},
};
constexpr City swedenCities[] = {
    {"Stockholm", nullptr},
    {"Göteborg", "Västra Götaland"},
    {"Malmö", "Skåne"},
    {"Västerås", "Västmanland"},
};
constexpr City norwayCities[] = {
    {"Tromsø", "Troms"},
    {"Bergen", "Vestland"},
    {"Ålesund", "Møre og Romsdal"},
};
constexpr City turkeyCities[] = {
    {"İstanbul", nullptr},  {"İzmir", nullptr},     {"Ankara", nullptr},
    {"Eskişehir", nullptr}, {"Çanakkale", nullptr},
};
constexpr City greeceCities[] = {
    {"Αθήνα", "Αττική"},
    {"Θεσσαλονίκη", "Κεντρική Μακεδονία"},
    {"Πάτρα", "Δυτική Ελλάδα"},
    {"Ηράκλειο", "Κρήτη"},
};
constexpr City taiwanCities[] = {
    {"台北市", "大安區"}, {"新北市", "板橋區"}, {"台中市", "西屯區"}, {"高雄市", "苓雅區"},
    {"台南市", "東區"},   {"新竹市", "東區"},   {"桃園市", "中壢區"}, {"花蓮縣", "花蓮市"},
};
constexpr City hongKongCities[] = {
    {"九龍", "油尖旺區"},
    {"香港", "中西區"},
    {"新界", "沙田區"},
};

constexpr double usTax[] = {0.0, 6.25, 7.25, 8.875};
constexpr double canadaTax[] = {5.0, 13.0, 14.975, 15.0};
constexpr double ukTax[] = {20.0, 5.0, 0.0};
constexpr double australiaTax[] = {10.0};
constexpr double germanyTax[] = {19.0, 7.0};
constexpr double austriaTax[] = {20.0, 10.0};
constexpr double franceTax[] = {20.0, 10.0, 5.5};
constexpr double spainTax[] = {21.0, 10.0, 4.0};
constexpr double mexicoTax[] = {16.0};
// Shared by Denmark, Sweden and Norway, so a change here reaches the rows of all three.
constexpr double nordicTax[] = {25.0, 12.0, 6.0};
constexpr double turkeyTax[] = {20.0, 10.0, 1.0};
constexpr double greeceTax[] = {24.0, 13.0, 6.0};
constexpr double taiwanTax[] = {5.0};
constexpr double hongKongTax[] = {0.0};

// A country added here joins the draw at once, since totalWeight sums this array. It also changes
// the modulus of the first draw in a row and so the whole table for a given seed.
constexpr Country countries[] = {
    {"USA", Style::English, 20, "#####", "+1 ###-555-####", usCities, usTax},
    {"Canada", Style::English, 6, "@#@ #@#", "+1 ###-555-####", canadaCities, canadaTax},
    {"United Kingdom", Style::English, 8, "@@# #@@", "+44 ## #### ####", ukCities, ukTax},
    {"Australia", Style::English, 4, "####", "+61 # #### ####", australiaCities, australiaTax},
    {"Germany", Style::German, 8, "#####", "+49 ## #######", germanyCities, germanyTax},
    {"Austria", Style::German, 3, "####", "+43 # #######", austriaCities, austriaTax},
    {"France", Style::French, 7, "#####", "+33 # ## ## ## ##", franceCities, franceTax},
    {"Spain", Style::Spanish, 5, "#####", "+34 ### ### ###", spainCities, spainTax},
    {"Mexico", Style::Spanish, 4, "#####", "+52 ## #### ####", mexicoCities, mexicoTax},
    {"Denmark", Style::Nordic, 2, "####", "+45 ## ## ## ##", denmarkCities, nordicTax},
    {"Sweden", Style::Nordic, 2, "### ##", "+46 # ### ### ##", swedenCities, nordicTax},
    {"Norway", Style::Nordic, 2, "####", "+47 ## ## ## ##", norwayCities, nordicTax},
    {"Turkey", Style::Turkish, 4, "#####", "+90 ### ### ## ##", turkeyCities, turkeyTax},
    {"Greece", Style::Greek, 3, "### ##", "+30 21 0### ####", greeceCities, greeceTax},
    {"Taiwan", Style::Chinese, 8, "###", "+886 2 #### ####", taiwanCities, taiwanTax},
    {"Hong Kong", Style::Chinese, 2, nullptr, "+852 #### ####", hongKongCities, hongKongTax},
};

// Summing the table keeps drawCountry's range in step with the weights, which need not add up to a
// round number; at present they give 88.
constexpr int totalWeight()
{
    int total = 0;
    for (const Country& country : countries)
        total += country.Weight;
    return total;
}

// The words one naming style draws from. Company forms: '$' a surname, '^' a lead word,
// '%' a first name, '*' a trade; street forms: '@' the street's name, '#' its number.
struct Names {
    // These are views of the static lists above, so returning or copying a Names copies no words.
    Words FirstNames;
    Words Surnames;
    Words Leads;
    Words CompanyForms;
    Words StreetNames;
    Words StreetForms;
};

// Stands in for the company forms of the English and Chinese styles, which appendCompany sends to
// functions of their own, so it is not expanded. A list needs at least one entry because
// Draw::From divides by its size.
constexpr const char* noForms[] = {""};

// The lists are matched to the fields of Names by position. All six have the same type, so two
// swapped lists would compile and only show up as odd rows.
Names namesOf(Style style)
{
    switch (style) {
    case Style::English:
        return {englishFirstNames, englishSurnames,    englishLeads,
                noForms,           englishStreetNames, englishStreetForms};
    case Style::German:
        return {germanFirstNames,   germanSurnames,    germanLeads,
                germanCompanyForms, germanStreetNames, germanStreetForms};
    case Style::French:
        return {frenchFirstNames,   frenchSurnames,    frenchLeads,
                frenchCompanyForms, frenchStreetNames, frenchStreetForms};
    case Style::Spanish:
        return {spanishFirstNames,   spanishSurnames,    spanishLeads,
                spanishCompanyForms, spanishStreetNames, spanishStreetForms};
    case Style::Nordic:
        return {nordicFirstNames,   nordicSurnames,    nordicLeads,
                nordicCompanyForms, nordicStreetNames, nordicStreetForms};
    case Style::Turkish:
        return {turkishFirstNames,   turkishSurnames,    turkishLeads,
                turkishCompanyForms, turkishStreetNames, turkishStreetForms};
    case Style::Greek:
        return {greekFirstNames,   greekSurnames,    greekLeads,
                greekCompanyForms, greekStreetNames, greekStreetForms};
    case Style::Chinese:
        return {chineseGivenNames, chineseSurnames,    chineseLeads,
                noForms,           chineseStreetNames, chineseStreetForms};
    }
    // Reached only by a value outside the enum. Keeping it after the switch, rather than in a
    // default label, lets a compiler warn about a style without a case.
    return namesOf(Style::English);
}

// --- Row generation ----------------------------------------------------------------------

// std::mt19937_64's output is fixed by the C++ standard (unlike the distributions), so a seed
// gives the same table with every compiler.
class Draw {
public:
    explicit Draw(quint64 seed)
        : engine_(seed)
    {
    }
    // Gives 0 to bound - 1; a bound of 0 would divide by zero. The remainder favours low values
    // slightly, but the largest bound used here is 36000 against 2^64 engine values, so the bias
    // does not show. A standard distribution would be free to give other numbers with another
    // library.
    std::uint64_t Below(std::uint64_t bound) { return engine_() % bound; }
    // Below(100) gives 0 to 99, so 0 percent is never true, 100 always is, and 25 is true for 0 to
    // 24. It uses up one engine value either way.
    bool Chance(int percent) { return Below(100) < std::uint64_t(percent); }
    const char* From(Words words) { return words[Below(words.size())]; }
    // Serves the cities and tax rates. Word lists go to the overload above: a non-template wins
    // over an equally good template, and a plain array converts to Words but cannot be deduced as
    // a span. The reference points into the static table and outlives the Draw.
    template <typename T> const T& From(std::span<const T> items)
    {
        return items[Below(items.size())];
    }

private:
    // Passed around inside Draw by reference. A copy would go on from the same state and repeat
    // the same values in both places.
    std::mt19937_64 engine_;
};

// One record before it is bound. writeRows reuses a single Row, so the strings can keep their
// buffers from record to record. Region and Country point at string literals and need no owner.
struct Row {
    std::string Company;
    std::string Contact;
    std::string Street;
    std::string City;
    const char* Region = nullptr;
    std::string PostalCode;
    // Tells a missing code, stored as NULL, from a text that is merely empty; HasLastInvoice does
    // the same for the invoice time.
    bool HasPostalCode = false;
    const char* Country = nullptr;
    std::string Phone;
    double TaxRate = 0;
    std::string LastInvoice;
    bool HasLastInvoice = false;
};

// Appends value in decimal, padded with zeros to at least width digits and never cut: 7 with width
// 2 gives "07", 2019 with width 2 would give "2019". A 64-bit value has at most 20 digits, so the
// buffer suffices for any width up to 24.
void appendDigits(std::string& out, std::uint64_t value, int width)
{
    char digits[24];
    int count = 0;
    // Digits come out lowest first and are appended in reverse below. Testing at the end makes the
    // value 0 produce one digit even with width 0.
    do {
        digits[count++] = char('0' + value % 10);
        value /= 10;
    } while (value != 0 || count < width);
    while (count > 0)
        out += digits[--count];
}

// Expands a postal or phone form: '#' a random digit, '@' a random capital letter.
void appendForm(std::string& out, const char* form, Draw& draw)
{
    for (const char* c = form; *c; ++c) {
        if (*c == '#')
            out += char('0' + draw.Below(10));
        else if (*c == '@')
            out += char('A' + draw.Below(26));
        else
            out += *c;
    }
}

// Of the four equally likely outcomes one joins two surnames, one puts a surname before a trade
// and two put a lead word there, so lead words begin about half of these names.
void appendEnglishCompany(std::string& out, const Names& names, Draw& draw)
{
    switch (draw.Below(4)) {
    case 0:
        // Chained calls are evaluated from left to right, so the first surname is also the first
        // one drawn, whatever the compiler. The two draws are independent and may give the same
        // name twice.
        out.append(draw.From(names.Surnames)).append(" & ").append(draw.From(names.Surnames));
        // Returns instead of breaking, so a pair such as "Smith & Hughes" gets no suffix like
        // "Ltd.".
        return;
    case 1:
        out.append(draw.From(names.Surnames)).append(" ").append(draw.From(englishNouns));
        break;
    default:
        out.append(draw.From(names.Leads)).append(" ").append(draw.From(englishNouns));
        break;
    }
    if (draw.Chance(70))
        out.append(" ").append(draw.From(englishSuffixes));
}

void appendChineseCompany(std::string& out, const City& city, Draw& draw)
{
    if (draw.Chance(40))
        out.append(city.Name, std::char_traits<char>::length(city.Name) - 3); // drop 市 or 縣
    out.append(draw.From(chineseLeads)).append(draw.From(chineseNouns));
    out.append(draw.From(chineseSuffixes));
}

// Picks one form and replaces its marks, drawing a fresh word at each: "^ * GmbH" can become "Nord
// Spedition GmbH".
void appendFormedCompany(std::string& out, const Names& names, Draw& draw)
{
    // Going byte by byte is fine for UTF-8 text: the bytes of a letter such as 'é' are all 0x80 or
    // above, so none can be mistaken for one of the ASCII marks.
    for (const char* c = draw.From(names.CompanyForms); *c; ++c) {
        if (*c == '$')
            out.append(draw.From(names.Surnames));
        else if (*c == '^')
            out.append(draw.From(names.Leads));
        else if (*c == '*')
            out.append(draw.From(germanNouns));
        else if (*c == '%')
            out.append(draw.From(names.FirstNames));
        else
            out += *c;
    }
}

// For the English style the test stops before Chance, so no random value is used up there. An
// English name drawn for another country uses the English lists, not the country's own, while the
// contact and the street stay local.
void appendCompany(std::string& out, Style style, const City& city, Draw& draw)
{
    // Companies everywhere often carry English names.
    if (style == Style::English || draw.Chance(25))
        appendEnglishCompany(out, namesOf(Style::English), draw);
    else if (style == Style::Chinese)
        appendChineseCompany(out, city, draw);
    else
        appendFormedCompany(out, namesOf(style), draw);
}

void appendContact(std::string& out, const Names& names, Style style, Draw& draw)
{
    // Chinese names put the surname first, without a space: 陳 and 志明 give 陳志明.
    if (style == Style::Chinese) {
        out.append(draw.From(names.Surnames)).append(draw.From(names.FirstNames));
        return;
    }
    out.append(draw.From(names.FirstNames)).append(" ").append(draw.From(names.Surnames));
}

// The street's name is drawn before the form and kept, so the form may place it before or after
// the number without affecting the order of the draws.
void appendStreet(std::string& out, const Names& names, Draw& draw)
{
    const char* name = draw.From(names.StreetNames);
    for (const char* c = draw.From(names.StreetForms); *c; ++c) {
        // House numbers run from 1 to 400; a width of 1 leaves them without leading zeros.
        if (*c == '#')
            appendDigits(out, 1 + draw.Below(400), 1);
        else if (*c == '@')
            out.append(name);
        else
            out += *c;
    }
}

// A time between 2019 and late 2026 during office hours, as SQLite's date functions read it.
void appendInvoiceTime(std::string& out, Draw& draw)
{
    using namespace std::chrono;
    // Day offsets run from 0 to 2889, so the dates go from 2019-01-01 to 2026-11-29. Counting in
    // days and converting afterwards leaves month lengths and leap years to the calendar types.
    const sys_days day = sys_days(year{2019} / January / 1) + days(draw.Below(2890));
    const year_month_day date(day);
    // Seconds since midnight, from 08:00:00 to 17:59:59. As an example, 45296 is written as
    // 12:34:56: 45296 / 3600 is 12, 45296 / 60 is 754 and leaves 34 over 60, and 45296 % 60 is 56.
    const std::uint64_t second = 8 * 3600 + draw.Below(10 * 3600);
    appendDigits(out, unsigned(int(date.year())), 4);
    out += '-';
    appendDigits(out, unsigned(date.month()), 2);
    out += '-';
    appendDigits(out, unsigned(date.day()), 2);
    out += ' ';
    appendDigits(out, second / 3600, 2);
    out += ':';
    appendDigits(out, second / 60 % 60, 2);
    out += ':';
    appendDigits(out, second % 60, 2);
}

// Picks a country with a chance in proportion to its weight by walking the table and taking off
// the weights passed. Ticket 30 passes the USA (20, leaving 10) and Canada (6, leaving 4) and
// stops at the United Kingdom, as 4 is below 8.
const Country& drawCountry(Draw& draw)
{
    int ticket = int(draw.Below(totalWeight()));
    for (const Country& country : countries) {
        if (ticket < country.Weight)
            return country;
        ticket -= country.Weight;
    }
    // Not reached while tickets stay below the sum of the weights; it gives the function a result
    // on every path.
    return countries[0];
}

// Empties only the strings. Region, Country, TaxRate and the two flags are left alone because
// drawRow assigns them for every record.
void clear(Row& row)
{
    row.Company.clear();
    row.Contact.clear();
    row.Street.clear();
    row.City.clear();
    row.PostalCode.clear();
    row.Phone.clear();
    row.LastInvoice.clear();
}

// Makes one complete random record. The statements that draw must keep their order, since each
// continues the stream where the previous one stopped; a row without a postal code or invoice time
// uses fewer values and shifts those of the rows after it.
void drawRow(Row& row, Draw& draw)
{
    // The append functions add to what is there, so without this a record would begin with the
    // text of the one before.
    clear(row);
    const Country& country = drawCountry(draw);
    const Names names = namesOf(country.NameStyle);
    const City& city = draw.From(country.Cities);
    appendCompany(row.Company, country.NameStyle, city, draw);
    appendContact(row.Contact, names, country.NameStyle, draw);
    appendStreet(row.Street, names, draw);
    row.City = city.Name;
    row.Region = city.Region;
    row.HasPostalCode = country.PostalForm != nullptr;
    if (row.HasPostalCode)
        appendForm(row.PostalCode, country.PostalForm, draw);
    row.Country = country.Name;
    appendForm(row.Phone, country.PhoneForm, draw);
    row.TaxRate = draw.From(country.TaxRates);
    // About 2% of the records have no invoice time, which gives the column some NULLs.
    row.HasLastInvoice = !draw.Chance(2);
    if (row.HasLastInvoice)
        appendInvoiceTime(row.LastInvoice, draw);
}

// The companies the benchmark cases look for; see CustomerGenerator.h.
constexpr const char* firstCompany = "Golden Harbor Trading Ltd.";
// The number of names here also sets how many places latePlaces computes; plant pairs the two by
// index.
constexpr const char* lateCompanies[] = {
    "Vantorix Systems Inc.",
    "Vantoro Logistics",
    "Vantorell & Hale",
};

// The record numbers in the last 1% of `rows` that get the late companies, from high to low;
// a table of fewer than 100 rows gets one, on its last record.
std::array<qint64, std::size(lateCompanies)> latePlaces(qint64 rows)
{
    // Whole-number division: 1000 rows give a span of 10 and the places 1000, 997 and 994. Under
    // 100 rows the span is 0 and all places fall on the last record.
    const qint64 span = rows / 100;
    std::array<qint64, std::size(lateCompanies)> places{};
    for (std::size_t i = 0; i < places.size(); ++i)
        places[i] = rows - qint64(i) * span / qint64(places.size());
    return places;
}

// Runs after drawRow and replaces only the company, so the random stream and the record's other
// columns are the same as without planting.
void plant(Row& row, qint64 record, qint64 rows)
{
    // Returning here gives the first company precedence in a table of one row, where record 1 is
    // also the late place.
    if (record == 1) {
        row.Company = firstCompany;
        return;
    }
    const auto places = latePlaces(rows);
    // Goes through all places without stopping at a match. Where places coincide, as in a small
    // table, the last name in the list is the one that stays.
    for (std::size_t i = 0; i < places.size(); ++i) {
        if (record == places[i])
            row.Company = lateCompanies[i];
    }
}

// --- SQLite ------------------------------------------------------------------------------

struct DatabaseCloser {
    // Ignores the result of closing, as a destructor has no way to report it; Write closes the
    // file itself on the successful path to see that result.
    void operator()(sqlite3* db) const { sqlite3_close(db); }
};
struct StatementFinalizer {
    void operator()(sqlite3_stmt* statement) const { sqlite3_finalize(statement); }
};
using Database = std::unique_ptr<sqlite3, DatabaseCloser>;
using Statement = std::unique_ptr<sqlite3_stmt, StatementFinalizer>;

[[noreturn]] void fail(const QString& path, const QString& reason)
{
    // Passing both texts to one arg call fills the two marks in a single pass, so a "%2" inside
    // the path is not replaced by the reason.
    throw Exception(QStringLiteral("Cannot write the generated customer table to \"%1\": %2")
                        .arg(path, reason));
}

void check(int status, sqlite3* db, const QString& path)
{
    // SQLITE_DONE is how sqlite3_step reports a finished INSERT, and SQLITE_OK how the other calls
    // report success. The message belongs to the connection's latest failure, so it has to be read
    // before another call on db.
    if (status != SQLITE_OK && status != SQLITE_DONE)
        fail(path, QString::fromUtf8(sqlite3_errmsg(db)));
}

Database openNew(const QString& path)
{
    // An old file must go first: SQLite would open it as it is, and creating the table would fail
    // if it already held one named customer.
    if (QFile::exists(path) && !QFile::remove(path))
        fail(path, QStringLiteral("the existing file cannot be removed"));
    sqlite3* raw = nullptr;
    const int status = sqlite3_open_v2(QFile::encodeName(path).constData(), &raw,
                                       SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
    // Takes ownership before the status is tested, because SQLite usually hands out a connection
    // even when opening fails, and that one must be closed too. The pointer is null only when
    // memory ran out, hence the two messages below.
    Database db(raw);
    if (status != SQLITE_OK)
        fail(path, raw ? QString::fromUtf8(sqlite3_errmsg(raw)) : QStringLiteral("out of memory"));
    return db;
}

constexpr const char* schema = R"(
PRAGMA journal_mode = OFF;
PRAGMA synchronous = OFF;
PRAGMA locking_mode = EXCLUSIVE;
PRAGMA cache_size = -65536;
CREATE TABLE customer (
    CustomerNo INTEGER PRIMARY KEY,
    Company TEXT,
    Contact TEXT,
    Street TEXT,
    City TEXT,
    Region TEXT,
    PostalCode TEXT,
    Country TEXT,
    Phone TEXT,
    TaxRate REAL,
    LastInvoice DATETIME
);
BEGIN;
)";

// SQLITE_STATIC makes SQLite keep the pointer instead of copying the text, so the string must
// neither change nor go away before the statement has been stepped.
void bindText(sqlite3_stmt* statement, int column, const std::string& text)
{
    sqlite3_bind_text(statement, column, text.data(), int(text.size()), SQLITE_STATIC);
}

// A null pointer becomes SQL NULL, not an empty string. The text is read up to its terminating
// zero and, as in bindText, is not copied.
void bindOptionalText(sqlite3_stmt* statement, int column, const char* text)
{
    if (text)
        sqlite3_bind_text(statement, column, text, -1, SQLITE_STATIC);
    else
        sqlite3_bind_null(statement, column);
}

// Parameters count from 1 and follow the column order of the schema, as the INSERT names no
// columns. All eleven are set for every record, so no value of the previous one remains.
void bind(sqlite3_stmt* statement, qint64 record, const Row& row)
{
    sqlite3_bind_int64(statement, 1, record);
    bindText(statement, 2, row.Company);
    bindText(statement, 3, row.Contact);
    bindText(statement, 4, row.Street);
    bindText(statement, 5, row.City);
    bindOptionalText(statement, 6, row.Region);
    bindOptionalText(statement, 7, row.HasPostalCode ? row.PostalCode.c_str() : nullptr);
    sqlite3_bind_text(statement, 8, row.Country, -1, SQLITE_STATIC);
    bindText(statement, 9, row.Phone);
    sqlite3_bind_double(statement, 10, row.TaxRate);
    bindOptionalText(statement, 11, row.HasLastInvoice ? row.LastInvoice.c_str() : nullptr);
}

// Creates the table and inserts records 1 to rows in one transaction. With rows at 0 or below the
// loop does not run and an empty table is committed. The statement is finalized on return, which
// Write needs before it can close the connection.
void writeRows(sqlite3* db, const QString& path, qint64 rows, quint64 seed)
{
    check(sqlite3_exec(db, schema, nullptr, nullptr, nullptr), db, path);
    sqlite3_stmt* raw = nullptr;
    check(sqlite3_prepare_v2(db, "INSERT INTO customer VALUES (?,?,?,?,?,?,?,?,?,?,?)", -1, &raw,
                             nullptr),
          db, path);
    // Declared after db was opened by the caller and destroyed when this function ends, also by an
    // exception, so the statement never outlives its connection.
    const Statement insert(raw);
    Draw draw(seed);
    Row row;
    for (qint64 record = 1; record <= rows; ++record) {
        drawRow(row, draw);
        plant(row, record, rows);
        bind(insert.get(), record, row);
        check(sqlite3_step(insert.get()), db, path);
        // SQLite refuses new bindings on a statement that has been stepped but not reset. The old
        // bindings survive the reset and still point into row, but bind replaces them before the
        // next step.
        sqlite3_reset(insert.get());
    }
    check(sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr), db, path);
}
} // namespace

void CustomerGenerator::Write(const QString& path, qint64 rows, quint64 seed)
{
    try {
        // Lives inside the try block so that, on an exception, the connection is closed before the
        // handler removes the file; some systems do not delete a file that is still open.
        Database db = openNew(path);
        writeRows(db.get(), path, rows, seed);
        // Closing by hand lets a failure be reported. If it fails, db still owns the connection,
        // so the message can be read from it and the closer runs during unwinding.
        if (sqlite3_close(db.get()) != SQLITE_OK)
            fail(path, QString::fromUtf8(sqlite3_errmsg(db.get())));
        // The connection is already closed here; giving up the pointer keeps the closer from
        // closing it a second time.
        db.release();
    } catch (const Exception&) {
        // Removes the partly written file, then passes on the original exception with its message
        // unchanged.
        QFile::remove(path);
        throw;
    }
}
